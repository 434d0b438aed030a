#include "passport_http/passport_http.h"

#include <utility>

#include "lib/log.h"
#include "lib/text.h"
#include "passport_http/request_parts.h"
#include "passport_http/transfer.h"
#include "passport_http/url_target.h"

namespace orvyn::passport_http {

Json to_json(const PassportHttpResponse& response) {
  Json out = Json::object();
  out["status"] = response.status;
  out["body"] = response.body;
  return out;
}

Result<PassportHttpRequest> decode_request(const Args& args) {
  PassportHttpRequest r;
  auto url = args.required<SystemText>("url");
  if (!url) {
    return std::move(url).take_error();
  }
  auto method = args.required<std::string>("method");
  if (!method) {
    return std::move(method).take_error();
  }
  auto headers = args.required<TextMap>("headers");
  if (!headers) {
    return std::move(headers).take_error();
  }
  auto body = args.optional<std::string>("body");
  if (!body) {
    return std::move(body).take_error();
  }
  auto resolve_ip = args.optional<SystemText>("resolveIp");
  if (!resolve_ip) {
    return std::move(resolve_ip).take_error();
  }
  r.url = std::move(url->text);
  r.method = std::move(method).value();
  r.headers = std::move(headers).value();
  r.body = std::move(body).value();
  if (*resolve_ip) {
    r.resolve_ip = std::move((*resolve_ip)->text);
  }
  return r;
}

Result<PassportHttpResponse> passport_http(const RelayOptions& options,
                                           const PassportHttpRequest& request) {
  auto target = parse_url_target(request.url);
  if (!target) {
    return std::move(target).take_error();
  }
  auto address = parse_resolve_ip(request.resolve_ip);
  if (!address) {
    return std::move(address).take_error();
  }
  TransferRequest transfer;
  transfer.target = &*target;
  if (*address) {
    transfer.connect_to = connect_to_entry(target->port, **address);
    log::info(log::kPassportHttp, "passport_http resolve {}:{} -> {}", target->host, target->port,
              **address);
  }
  auto method = parse_method(request.method);
  if (!method) {
    return Err("invalid_method: " + method.error());
  }
  transfer.method = std::move(method).value();
  auto lines = header_lines(request.headers);
  if (!lines) {
    log::warn(log::kPassportHttp, "passport_http connect failed: {}", lines.error());
    return Err("connect_failed: " + lines.error());
  }
  transfer.header_lines = std::move(lines).value();
  transfer.body = request.body;

  TransferOutcome outcome = perform_transfer(options, transfer);
  switch (outcome.stage) {
    case TransferOutcome::Stage::Done:
      break;
    case TransferOutcome::Stage::Build:
      return Err("connect_failed: " + outcome.error);
    case TransferOutcome::Stage::Send:
      log::warn(log::kPassportHttp, "passport_http connect failed: {}", outcome.error);
      return Err("connect_failed: " + outcome.error);
    case TransferOutcome::Stage::ReadBody:
      log::warn(log::kPassportHttp, "passport_http read body failed: {}", outcome.error);
      return Err("connect_failed: read body: " + outcome.error);
  }
  return PassportHttpResponse{outcome.status, utf8_lossy(outcome.body)};
}

void register_commands(Dispatcher& d) {
  init_curl_once();
  d.add_async("passport_http", [](shell::App& app, const Args& args) -> Result<Json> {
    auto request = decode_request(args);
    if (!request) {
      return std::move(request).take_error();
    }
    auto options = managed_state<RelayOptions>(app, "passport_http");
    if (!options) {
      return std::move(options).take_error();
    }
    auto response = passport_http(**options, *request);
    if (!response) {
      return std::move(response).take_error();
    }
    return to_json(*response);
  });
}

}  // namespace orvyn::passport_http
