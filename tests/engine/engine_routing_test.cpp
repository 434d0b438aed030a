// Smart routing with the shipped rule sets: in "Rule" mode China-bound
// destinations go direct and the rest through the selected line; in "Global"
// mode everything goes through the line.
#include <gtest/gtest.h>

#include "engine_process.h"
#include "net_helpers.h"

using nlohmann::json;
using namespace sbtest;
using namespace std::chrono_literals;

TEST(EngineRouting, RuleModeSplitsByTheChinaRuleSetsGlobalModeDoesNot) {
  // Both paths end at recorders, so no request leaves the machine: the
  // outbound tagged "direct" is a SOCKS client of the "direct" recorder.
  RecordingProxy direct("direct");
  RecordingProxy line("line");
  auto config = json::parse(R"({
    "log": {"level": "warn"},
    "inbounds": [{"type": "mixed", "tag": "mixed-in", "listen": "127.0.0.1", "listen_port": 15490}],
    "outbounds": [
      {"type": "socks", "tag": "direct", "server": "127.0.0.1", "server_port": 0},
      {"type": "socks", "tag": "line", "server": "127.0.0.1", "server_port": 0},
      {"type": "selector", "tag": "proxy-selector", "outbounds": ["line"], "default": "line"}],
    "route": {
      "rules": [
        {"action": "sniff", "sniffer": ["tls", "http", "quic"], "timeout": "1s"},
        {"ip_is_private": true, "outbound": "direct"},
        {"clash_mode": "Global", "outbound": "proxy-selector"},
        {"rule_set": ["geosite-cn"], "outbound": "direct", "clash_mode": "Rule"},
        {"type": "logical", "mode": "and", "outbound": "direct",
         "rules": [{"rule_set": "geoip-cn"}, {"rule_set": "geosite-geolocation-!cn", "invert": true},
                   {"clash_mode": "rule"}]}],
      "rule_set": [
        {"type": "local", "tag": "geosite-cn", "format": "binary", "path": "geosite-cn.srs"},
        {"type": "local", "tag": "geoip-cn", "format": "binary", "path": "geoip-cn.srs"},
        {"type": "local", "tag": "geosite-geolocation-!cn", "format": "binary",
         "path": "geosite-geolocation-!cn.srs"}],
      "final": "proxy-selector"},
    "experimental": {"clash_api": {"external_controller": "127.0.0.1:9090", "default_mode": "Rule"}}
  })");
  config["outbounds"][0]["server_port"] = direct.port();
  config["outbounds"][1]["server_port"] = line.port();
  Engine engine(config);
  ASSERT_TRUE(wait_listening(9090, 5s)) << engine.process().stderr_text();

  struct Case {
    const char* host;
    const char* rule_path;
  } cases[] = {
      {"www.baidu.com", "direct"},   // domain in geosite-cn
      {"news.qq.com", "direct"},     // sub-domain of a listed suffix
      {"www.google.com", "line"},    // not China
      {"223.5.5.5", "direct"},       // address in geoip-cn
      {"93.184.216.34", "line"},     // address outside China
      {"unlisted.example", "line"},  // unknown domain: the final outbound
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(get_via_socks5(15490, c.host, 80, "/").body,
              std::string(c.rule_path) + " saw " + c.host);
  }
  ASSERT_EQ(http_request(9090, "PATCH", "/configs", R"({"mode":"Global"})").status, 204);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(get_via_socks5(15490, c.host, 80, "/").body, std::string("line saw ") + c.host);
  }
  EXPECT_EQ(direct.seen().size(), 3u);
  EXPECT_EQ(line.seen().size(), 9u);
}
