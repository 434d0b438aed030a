// Round-trip time of the relay command `passport_http` against a direct
// libcurl request to the same loopback server, plain HTTP and HTTPS, many
// runs each, interleaved. The relay's figure is what the caller sees: the
// command dispatched, run on the blocking pool, its answer back on the main
// queue. Runs in a network namespace of its own when it can.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "isolated_network.h"
#include "lib/dispatcher.h"
#include "lib/log.h"
#include "local_http_server.h"
#include "passport_http/passport_http.h"
#include "shell/headless/headless_app.h"
#include "test_ca.h"

namespace {

using namespace std::chrono_literals;
using orvyn::Json;
using orvyn::bench::micros;
using orvyn::bench::summarize;

constexpr int kWarmup = 20;
constexpr int kRuns = 400;

size_t keep(char* data, size_t size, size_t n, void* body) {
  static_cast<std::string*>(body)->append(data, size * n);
  return size * n;
}

/// One request the plain libcurl way: a new handle, the same pinning and trust as the relay.
bool direct_request(const std::string& url, const std::optional<std::string>& connect_to,
                    const std::string& ca_file) {
  CURL* c = curl_easy_init();
  std::string body;
  curl_slist* ct = connect_to ? curl_slist_append(nullptr, connect_to->c_str()) : nullptr;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &keep);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  if (ct != nullptr) {
    curl_easy_setopt(c, CURLOPT_CONNECT_TO, ct);
  }
  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(ct);
  curl_easy_cleanup(c);
  return rc == CURLE_OK && status == 200;
}

/// One relay call through the dispatcher, waiting on the main queue for the answer.
bool relay_request(orvyn::shell::HeadlessApp& app, const orvyn::Dispatcher& d, const Json& args) {
  std::optional<orvyn::Result<Json>> answer;
  d.dispatch(app, "passport_http", args,
             [&](orvyn::Result<Json> r) { answer.emplace(std::move(r)); });
  while (!answer) {
    app.queue().run_one(100ms);
  }
  return answer->ok() && (**answer)["status"] == 200;
}

/// The address a request is pinned to, as resolveIp and as the direct request's override.
struct Pin {
  std::string address;
  std::uint16_t port = 0;
};

void run(const char* label, orvyn::shell::HeadlessApp& app, const orvyn::Dispatcher& d,
         const std::string& url, const std::optional<Pin>& pin, const std::string& ca_file) {
  Json args = {{"url", url}, {"method", "GET"}, {"headers", Json::object()}};
  std::optional<std::string> connect_to;
  if (pin) {
    args["resolveIp"] = pin->address;
    connect_to = "::" + pin->address + ":" + std::to_string(pin->port);
  }
  std::vector<double> relay;
  std::vector<double> direct;
  int failures = 0;
  for (int i = 0; i < kWarmup + kRuns; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    bool ok_relay = relay_request(app, d, args);
    auto t1 = std::chrono::steady_clock::now();
    bool ok_direct = direct_request(url, connect_to, ca_file);
    auto t2 = std::chrono::steady_clock::now();
    failures += (ok_relay ? 0 : 1) + (ok_direct ? 0 : 1);
    if (i >= kWarmup) {
      relay.push_back(micros(t1 - t0));
      direct.push_back(micros(t2 - t1));
    }
  }
  auto r = summarize(relay);
  auto c = summarize(direct);
  std::printf("%s (%d runs, %d failures)\n", label, kRuns, failures);
  std::printf("  %-16s %9s %9s %9s %9s  (microseconds)\n", "", "min", "median", "p90", "mean");
  std::printf("  %-16s %9.0f %9.0f %9.0f %9.0f\n", "passport_http", r.min, r.median, r.p90, r.mean);
  std::printf("  %-16s %9.0f %9.0f %9.0f %9.0f\n", "direct libcurl", c.min, c.median, c.p90,
              c.mean);
  std::printf("  ratio relay/direct: median %.2f, mean %.2f\n", r.median / c.median,
              r.mean / c.mean);
  // The same figures for bench/run, one JSON line.
  std::printf(
      "{\"bench\":\"relay\",\"case\":\"%s\",\"runs\":%d,\"failures\":%d,"
      "\"relayUs\":{\"min\":%.0f,\"median\":%.0f,\"max\":%.0f},"
      "\"directUs\":{\"min\":%.0f,\"median\":%.0f,\"max\":%.0f}}\n",
      label, kRuns, failures, r.min, r.median, r.max, c.min, c.median, c.max);
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  orvyn::log::configure({.to_stdout = false});
  orvyn::testing::IsolatedNetwork net;
  if (!net.ready()) {
    std::printf("no network namespace of its own (%s); using the machine's loopback\n",
                net.error().c_str());
  }
  orvyn::testing::TestCa ca;
  auto dir = std::filesystem::temp_directory_path() / "orvyn-relay-bench-ca.pem";
  std::ofstream(dir) << ca.cert_pem();

  orvyn::shell::HeadlessOptions options;
  orvyn::shell::HeadlessApp app(std::move(options));
  auto& relay_options = app.states().manage<orvyn::passport_http::RelayOptions>();
  relay_options.ca_file = dir;
  orvyn::Dispatcher d;
  orvyn::passport_http::register_commands(d);

  std::string body(1024, 'x');
  auto handler = [&](const orvyn::testing::ReceivedRequest&) {
    return orvyn::testing::http_reply(200, body, {"Content-Type: application/json"});
  };
  orvyn::testing::LocalHttpServer plain("127.0.0.1", handler);
  orvyn::testing::LocalHttpServer secure("127.0.0.1", handler,
                                         ca.issue({"DNS:api.example.test", "IP:127.0.0.1"}));
  if (!plain.listening() || !secure.listening()) {
    std::printf("cannot listen on loopback\n");
    return 1;
  }
  std::printf("relay round trip on loopback, 1 KiB answer, a new connection per request\n\n");
  run("plain HTTP", app, d, plain.base_url() + "/api/v1/user/info", std::nullopt, dir.string());
  if (net.ready()) {
    run("HTTPS pinned with resolveIp", app, d,
        "https://api.example.test:" + std::to_string(secure.port()) + "/api/v1/user/info",
        Pin{"127.0.0.1", secure.port()}, dir.string());
  } else {
    run("HTTPS", app, d, secure.base_url() + "/api/v1/user/info", std::nullopt, dir.string());
  }
  std::filesystem::remove(dir);
  return 0;
}
