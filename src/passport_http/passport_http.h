// The HTTP relay command `passport_http`: sends one request for the UI layer,
// optionally pinned to an IP address while TLS and the Host header keep the
// URL's host name, and answers with the status and the body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/dispatcher.h"
#include "passport_http/relay_options.h"

namespace orvyn::passport_http {

struct PassportHttpRequest {
  std::string url;
  std::string method;
  TextMap headers;
  std::optional<std::string> body;
  std::optional<std::string> resolve_ip;
};

struct PassportHttpResponse {
  std::uint16_t status = 0;
  std::string body;  // valid UTF-8
};

/// {"status": ..., "body": ...}, in that order.
Json to_json(const PassportHttpResponse& response);

/// The command's arguments (`url`, `method`, `headers`, optional `body` and `resolveIp`).
Result<PassportHttpRequest> decode_request(const Args& args);

/// One call. Errors begin with "invalid_url: ", "invalid_method: " or "connect_failed: ".
Result<PassportHttpResponse> passport_http(const RelayOptions& options,
                                           const PassportHttpRequest& request);

/// `passport_http` (asynchronous; needs the managed RelayOptions).
void register_commands(Dispatcher& d);

}  // namespace orvyn::passport_http
