// The engine as the client uses it on the fixed ports: listeners, proxied
// requests through each inbound, the REST calls, /traffic and shutdown.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "engine_process.h"
#include "net_helpers.h"

using nlohmann::json;
using namespace sbtest;
using namespace std::chrono_literals;

namespace {

constexpr uint16_t kMixed = 15490;
constexpr uint16_t kSocks = 33210;
constexpr uint16_t kHttp = 33211;
constexpr uint16_t kApi = 9090;

// A listener that accepts connections and never answers.
class SilentServer {
 public:
  SilentServer() { fd_ = listen_loopback(port_); }
  ~SilentServer() { close(fd_); }
  [[nodiscard]] uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

json client_config(uint16_t silent_port, uint16_t recorder_port) {
  auto c = json::parse(R"({
    "log": {"level": "info", "output": "box.log", "timestamp": true},
    "inbounds": [
      {"type": "mixed", "tag": "mixed-in", "listen": "127.0.0.1", "listen_port": 15490},
      {"type": "socks", "tag": "socks-in", "listen": "127.0.0.1", "listen_port": 33210},
      {"type": "http", "tag": "http-in", "listen": "127.0.0.1", "listen_port": 33211}],
    "outbounds": [
      {"type": "direct", "tag": "direct"},
      {"type": "direct", "tag": "line-a"},
      {"type": "socks", "tag": "line-b", "server": "127.0.0.1", "server_port": 0},
      {"type": "http", "tag": "line-silent", "server": "127.0.0.1", "server_port": 0},
      {"type": "vless", "tag": "line-vless", "server": "127.0.0.1", "server_port": 9,
       "uuid": "b831381d-6324-4d53-ad4f-8cda48b30811"},
      {"type": "selector", "tag": "proxy-selector",
       "outbounds": ["line-a", "line-b", "line-silent", "line-vless"], "default": "line-a",
       "interrupt_exist_connections": true}],
    "route": {
      "rules": [
        {"action": "sniff", "sniffer": ["tls", "http", "quic"], "timeout": "1s"},
        {"port": 53, "action": "hijack-dns"},
        {"ip_is_private": true, "outbound": "direct"},
        {"clash_mode": "Global", "outbound": "proxy-selector"}],
      "final": "proxy-selector"},
    "experimental": {"clash_api": {"external_controller": "127.0.0.1:9090", "default_mode": "Rule"}}
  })");
  c["outbounds"][2]["server_port"] = recorder_port;
  c["outbounds"][3]["server_port"] = silent_port;
  return c;
}

bool all_ports_free() {
  for (uint16_t p : {kMixed, kSocks, kHttp, kApi}) {
    if (!port_is_free(p))
      return false;
  }
  return true;
}

json body_json(const HttpResponse& r) {
  return json::parse(r.body, nullptr, false);
}

}  // namespace

TEST(EngineApi, ServesTheClientOnTheFixedPortsAndReleasesThemOnSigterm) {
  ASSERT_TRUE(all_ports_free()) << "another program holds one of the engine ports";
  OriginServer origin("origin");
  RecordingProxy recorder("line-b");
  SilentServer silent;
  Engine engine(client_config(silent.port(), recorder.port()),
                {{"SBSUB_DELAY_TEST_URL",
                  "http://127.0.0.1:" + std::to_string(origin.port()) + "/generate_204"}});
  ASSERT_TRUE(wait_listening(kApi, 5s)) << engine.process().stderr_text();
  for (uint16_t p : {kMixed, kSocks, kHttp})
    EXPECT_FALSE(port_is_free(p)) << p;

  // Proxied requests through every inbound and protocol.
  const std::string hello = "hello from origin";
  EXPECT_EQ(get_via_http_proxy(kMixed, "127.0.0.1", origin.port(), "/").body, hello);
  EXPECT_EQ(get_via_connect(kMixed, "127.0.0.1", origin.port(), "/").body, hello);
  EXPECT_EQ(get_via_socks5(kMixed, "127.0.0.1", origin.port(), "/").body, hello);
  EXPECT_EQ(get_via_socks5(kSocks, "127.0.0.1", origin.port(), "/").body, hello);
  EXPECT_EQ(get_via_http_proxy(kHttp, "127.0.0.1", origin.port(), "/").body, hello);
  EXPECT_EQ(get_via_connect(kHttp, "127.0.0.1", origin.port(), "/").body, hello);
  EXPECT_EQ(origin.requests(), 6);

  // Basic answers.
  auto root = http_request(kApi, "GET", "/");
  EXPECT_EQ(root.body, "{\"hello\":\"clash\"}\n");
  EXPECT_EQ(root.headers["content-type"], "application/json");
  EXPECT_EQ(http_request(kApi, "GET", "/nowhere").status, 404);
  EXPECT_EQ(http_request(kApi, "POST", "/configs").status, 405);

  // Mode: starts at default_mode, switches case-insensitively, ignores unknown modes.
  auto configs = http_request(kApi, "GET", "/configs");
  EXPECT_EQ(configs.body,
            "{\"port\":0,\"socks-port\":0,\"redir-port\":0,\"tproxy-port\":0,\"mixed-port\":0,"
            "\"allow-lan\":false,\"bind-address\":\"*\",\"mode\":\"Rule\",\"mode-list\":"
            "[\"Rule\",\"Global\"],\"log-level\":\"info\",\"ipv6\":false,\"tun\":null}\n");
  EXPECT_EQ(http_request(kApi, "PATCH", "/configs", R"({"mode":"global"})").status, 204);
  EXPECT_EQ(body_json(http_request(kApi, "GET", "/configs"))["mode"], "Global");
  EXPECT_EQ(http_request(kApi, "PATCH", "/configs", R"({"mode":"Direct"})").status, 204);
  EXPECT_EQ(body_json(http_request(kApi, "GET", "/configs"))["mode"], "Global");
  auto bad = http_request(kApi, "PATCH", "/configs", "{mode");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "{\"message\":\"Body invalid\"}\n");
  EXPECT_EQ(http_request(kApi, "PATCH", "/configs", R"({"mode":"Rule"})").status, 204);

  // Proxies and the selector.
  auto proxies = http_request(kApi, "GET", "/proxies");
  EXPECT_EQ(proxies.headers["content-type"], "text/plain; charset=utf-8");
  auto list = body_json(proxies)["proxies"];
  EXPECT_EQ(list.begin().key(), "GLOBAL");
  EXPECT_EQ(list["GLOBAL"]["all"][0], "proxy-selector");
  EXPECT_EQ(list["direct"]["type"], "Direct");
  EXPECT_EQ(list["proxy-selector"]["all"], json({"line-a", "line-b", "line-silent", "line-vless"}));
  EXPECT_EQ(list["proxy-selector"]["now"], "line-a");
  EXPECT_EQ(http_request(kApi, "PUT", "/proxies/proxy-selector", R"({"name":"line-b"})").status,
            204);
  EXPECT_EQ(body_json(http_request(kApi, "GET", "/proxies/proxy-selector"))["now"], "line-b");
  auto not_member = http_request(kApi, "PUT", "/proxies/proxy-selector", R"({"name":"nope"})");
  EXPECT_EQ(not_member.status, 400);
  EXPECT_EQ(not_member.body, "{\"message\":\"Selector update error: not found\"}\n");
  auto not_selector = http_request(kApi, "PUT", "/proxies/direct", R"({"name":"line-a"})");
  EXPECT_EQ(not_selector.body, "{\"message\":\"Must be a Selector\"}\n");
  EXPECT_EQ(http_request(kApi, "GET", "/proxies/GLOBAL").status, 404);
  EXPECT_EQ(http_request(kApi, "GET", "/proxies/proxy%2Dselector").status, 200);

  // Global mode sends a public destination through the selected line.
  EXPECT_EQ(http_request(kApi, "PATCH", "/configs", R"({"mode":"Global"})").status, 204);
  EXPECT_EQ(get_via_socks5(kMixed, "example.org", 80, "/").body, "line-b saw example.org");
  EXPECT_EQ(http_request(kApi, "PUT", "/proxies/proxy-selector", R"({"name":"line-a"})").status,
            204);

  // Delay tests: a real probe through the line, a timeout, another failure.
  auto ok = http_request(kApi, "GET",
                         "/proxies/proxy-selector/delay?timeout=2000&url=http%3A%2F%2Fexample.com");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_GE(body_json(ok)["delay"].get<int>(), 1);
  auto history = body_json(http_request(kApi, "GET", "/proxies/line-a"))["history"];
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["delay"], body_json(ok)["delay"]);

  auto started = std::chrono::steady_clock::now();
  auto timeout = http_request(kApi, "GET", "/proxies/line-silent/delay?timeout=400&url=");
  EXPECT_EQ(timeout.status, 504);
  EXPECT_EQ(timeout.body, "{\"message\":\"Timeout\"}\n");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);

  auto failed = http_request(kApi, "GET", "/proxies/line-vless/delay?timeout=2000");
  EXPECT_EQ(failed.status, 503);
  EXPECT_EQ(failed.body, "{\"message\":\"An error occurred in the delay test\"}\n");
  EXPECT_EQ(http_request(kApi, "GET", "/proxies/line-a/delay?timeout=99999").status, 400);
  EXPECT_EQ(http_request(kApi, "GET", "/proxies/none/delay?timeout=100").status, 404);

  // /traffic rises while a download runs.
  WsClient ws(kApi, "/traffic");
  ASSERT_EQ(ws.status(), 101);
  std::thread download([&] {
    auto r = get_via_http_proxy(kMixed, "127.0.0.1", origin.port(), "/bytes/67108864");
    EXPECT_EQ(r.body.size(), 67108864u);
  });
  uint64_t peak = 0;
  int messages = 0;
  for (int i = 0; i < 4; ++i) {
    auto msg = ws.next(2500ms);
    if (!msg)
      break;
    ++messages;
    auto sample = json::parse(*msg);
    ASSERT_TRUE(sample.contains("up") && sample.contains("down")) << *msg;
    peak = std::max(peak, sample["down"].get<uint64_t>());
  }
  download.join();
  EXPECT_GE(messages, 2);
  EXPECT_GT(peak, 1000000u);

  // SIGTERM: exit 0 and every listener released.
  engine.process().signal(SIGTERM);
  auto end = engine.process().wait(10s);
  EXPECT_EQ(end.code, 0) << end.stderr_text;
  EXPECT_TRUE(all_ports_free());
}

TEST(EngineApi, SecretIsRequiredAndCorsIsAnsweredFirst) {
  ASSERT_TRUE(all_ports_free());
  auto config = client_config(9, 9);
  config["experimental"]["clash_api"]["secret"] = "s3cret";
  Engine engine(config);
  ASSERT_TRUE(wait_listening(kApi, 5s)) << engine.process().stderr_text();

  const std::string origin = "Origin: tauri://localhost";
  for (const auto& headers :
       std::vector<std::vector<std::string>>{{origin},
                                             {origin, "Authorization: Bearer wrong"},
                                             {origin, "Authorization: s3cret"},
                                             {origin, "Authorization: bearer s3cret"}}) {
    auto r = http_request(kApi, "GET", "/configs", "", headers);
    EXPECT_EQ(r.status, 401) << headers.back();
    EXPECT_EQ(r.body, "{\"message\":\"Unauthorized\"}\n");
    EXPECT_EQ(r.headers["access-control-allow-origin"], "*");
    EXPECT_EQ(r.headers["vary"], "Origin");
  }
  auto ok = http_request(kApi, "GET", "/configs", "", {origin, "Authorization: Bearer s3cret"});
  EXPECT_EQ(ok.status, 200);

  // A preflight never needs the secret.
  auto pre = http_request(kApi, "OPTIONS", "/configs", "",
                          {origin, "Access-Control-Request-Method: PATCH",
                           "Access-Control-Request-Headers: content-type,authorization"});
  EXPECT_EQ(pre.status, 200);
  EXPECT_EQ(pre.body, "");
  EXPECT_EQ(pre.headers["access-control-allow-origin"], "*");
  EXPECT_EQ(pre.headers["access-control-allow-methods"], "PATCH");
  EXPECT_EQ(pre.headers["access-control-allow-headers"], "Content-Type, Authorization");
  EXPECT_EQ(pre.headers["access-control-max-age"], "300");
  auto odd = http_request(kApi, "OPTIONS", "/configs", "",
                          {origin, "Access-Control-Request-Method: GET",
                           "Access-Control-Request-Headers: X-Requested-With"});
  EXPECT_EQ(odd.status, 200);
  EXPECT_EQ(odd.headers.count("access-control-allow-origin"), 0u);

  // WebSocket upgrades may carry the secret as a token.
  EXPECT_EQ(WsClient(kApi, "/traffic?token=s3cret").status(), 101);
  EXPECT_EQ(WsClient(kApi, "/traffic?token=wrong").status(), 401);
  EXPECT_EQ(WsClient(kApi, "/traffic").status(), 401);
}

TEST(EngineApi, StartFailuresAndFaultInjection) {
  ASSERT_TRUE(all_ports_free());
  {
    Engine engine(client_config(9, 9), {{"SBSUB_API_PORT_BUSY", "1"}});
    auto r = engine.process().wait(5s);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.stderr_text.find("FATAL[0000] start service: finish-start clash server: external "
                                 "controller listen error: listen tcp 127.0.0.1:9090: bind: "
                                 "address already in use"),
              std::string::npos)
        << r.stderr_text;
  }
  {
    // A taken inbound port fails the start with the engine's message.
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kSocks);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    listen(holder, 1);
    Engine engine(client_config(9, 9));
    auto r = engine.process().wait(5s);
    close(holder);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.stderr_text.find("FATAL[0000] start service: start inbound/socks[socks-in]: listen "
                                 "tcp 127.0.0.1:33210: bind: address already in use"),
              std::string::npos)
        << r.stderr_text;
    EXPECT_TRUE(all_ports_free());
  }
  {
    Engine engine(client_config(9, 9), {{"SBSUB_EXIT_AFTER_MS", "300:3"}});
    auto r = engine.process().wait(5s);
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.stderr_text.find("FATAL"), std::string::npos);
  }
  {
    Engine engine(client_config(9, 9),
                  {{"SBSUB_DELAY", R"(map:{"line-a":"ok:7","line-b":"timeout"})"},
                   {"SBSUB_TRAFFIC", "11,22"}});
    ASSERT_TRUE(wait_listening(kApi, 5s));
    auto a = http_request(kApi, "GET", "/proxies/line-a/delay?timeout=1000");
    EXPECT_EQ(a.body, "{\"delay\":7}\n");
    EXPECT_EQ(http_request(kApi, "GET", "/proxies/line-b/delay?timeout=100").status, 504);
    WsClient ws(kApi, "/traffic");
    auto msg = ws.next(3s);
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(*msg, "{\"up\":11,\"down\":22}\n");
  }
  {
    Engine engine(client_config(9, 9), {{"SBSUB_IGNORE_SIGTERM", "1"}});
    ASSERT_TRUE(wait_listening(kApi, 5s));
    engine.process().signal(SIGTERM);
    EXPECT_EQ(engine.process().wait(500ms).code, -1);  // still running
    engine.process().signal(SIGKILL);
    EXPECT_EQ(engine.process().wait(5s).signal, SIGKILL);
  }
  EXPECT_TRUE(all_ports_free());
}
