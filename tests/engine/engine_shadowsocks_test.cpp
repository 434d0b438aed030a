// Shadowsocks interoperability: a request through the mixed port reaches a
// local HTTP server through Debian's shadowsocks-libev ss-server, for each
// AEAD method the engine implements.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "engine_process.h"
#include "net_helpers.h"

using nlohmann::json;
using namespace sbtest;
using namespace std::chrono_literals;

TEST(EngineShadowsocks, TrafficFlowsThroughSsServerForEveryMethod) {
  const std::filesystem::path ss_server = "/usr/bin/ss-server";
  ASSERT_TRUE(std::filesystem::exists(ss_server))
      << "ss-server missing: install shadowsocks-libev (scripts/setup.sh does)";
  OriginServer origin("origin");
  int expected_requests = 0;
  for (const char* method : {"aes-128-gcm", "aes-256-gcm", "chacha20-ietf-poly1305"}) {
    SCOPED_TRACE(method);
    TempFolder ss_dir;
    uint16_t ss_port = free_port();
    ChildProcess ss({ss_server.string(), "-s", "127.0.0.1", "-p", std::to_string(ss_port), "-k",
                     "correct horse", "-m", method},
                    {}, ss_dir.path());
    ASSERT_TRUE(wait_listening(ss_port, 5s)) << ss.stderr_text();

    auto config = json::parse(R"({
      "log": {"level": "warn"},
      "inbounds": [{"type": "mixed", "tag": "mixed-in", "listen": "127.0.0.1", "listen_port": 15490}],
      "outbounds": [
        {"type": "direct", "tag": "direct"},
        {"type": "shadowsocks", "tag": "ss-line", "server": "127.0.0.1", "server_port": 0,
         "method": "", "password": "correct horse"},
        {"type": "selector", "tag": "proxy-selector", "outbounds": ["ss-line"]}],
      "route": {"final": "proxy-selector"},
      "experimental": {"clash_api": {"external_controller": "127.0.0.1:9090"}}
    })");
    config["outbounds"][1]["server_port"] = ss_port;
    config["outbounds"][1]["method"] = method;
    Engine engine(config,
                  {{"SBSUB_DELAY_TEST_URL",
                    "http://127.0.0.1:" + std::to_string(origin.port()) + "/generate_204"}});
    ASSERT_TRUE(wait_listening(9090, 5s)) << engine.process().stderr_text();

    EXPECT_EQ(get_via_http_proxy(15490, "127.0.0.1", origin.port(), "/").body, "hello from origin");
    EXPECT_EQ(get_via_connect(15490, "127.0.0.1", origin.port(), "/").body, "hello from origin");
    // Several megabytes cross many AEAD chunks.
    auto big = get_via_http_proxy(15490, "127.0.0.1", origin.port(), "/bytes/5000000");
    EXPECT_EQ(big.body.size(), 5000000u);
    expected_requests += 3;
    EXPECT_EQ(origin.requests(), expected_requests);

    // A delay test probes the local server through the line as well.
    auto delay = http_request(9090, "GET", "/proxies/proxy-selector/delay?timeout=3000");
    EXPECT_EQ(delay.status, 200) << delay.body;
    expected_requests += 1;
    EXPECT_EQ(origin.requests(), expected_requests);
    engine.process().signal(SIGTERM);
    EXPECT_EQ(engine.process().wait(10s).code, 0);
    ss.signal(SIGTERM);
    ss.wait(5s);
  }
}

TEST(EngineShadowsocks, AWrongPasswordFailsTheRequest) {
  const std::filesystem::path ss_server = "/usr/bin/ss-server";
  ASSERT_TRUE(std::filesystem::exists(ss_server))
      << "ss-server missing: install shadowsocks-libev (scripts/setup.sh does)";
  OriginServer origin("origin");
  TempFolder ss_dir;
  uint16_t ss_port = free_port();
  ChildProcess ss({ss_server.string(), "-s", "127.0.0.1", "-p", std::to_string(ss_port), "-k",
                   "right", "-m", "aes-256-gcm"},
                  {}, ss_dir.path());
  ASSERT_TRUE(wait_listening(ss_port, 5s));
  auto config = json::parse(R"({
    "log": {"level": "warn"},
    "inbounds": [{"type": "mixed", "tag": "mixed-in", "listen": "127.0.0.1", "listen_port": 15490}],
    "outbounds": [{"type": "shadowsocks", "tag": "ss-line", "server": "127.0.0.1",
                   "server_port": 0, "method": "aes-256-gcm", "password": "wrong"}],
    "experimental": {"clash_api": {"external_controller": "127.0.0.1:9090"}}
  })");
  config["outbounds"][0]["server_port"] = ss_port;
  Engine engine(config);
  ASSERT_TRUE(wait_listening(9090, 5s));
  auto r = get_via_http_proxy(15490, "127.0.0.1", origin.port(), "/");
  EXPECT_NE(r.body, "hello from origin");
  EXPECT_EQ(origin.requests(), 0);
  ss.signal(SIGTERM);
  ss.wait(5s);
}
