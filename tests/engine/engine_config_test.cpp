// The substitute refuses configurations the way the current engine does: one
// FATAL line and exit code 1 for bad JSON, unknown or mistyped members and
// removed legacy members; an ERROR line first for gated deprecations.
#include <gtest/gtest.h>

#include <fstream>

#include "engine_process.h"

using nlohmann::json;
using sbtest::lines_of;
using sbtest::run_text_to_end;
using sbtest::run_to_end;

namespace {

// A configuration of the kind the client builds, on unused ports.
json valid_config() {
  return json::parse(R"({
    "log": {"level": "debug", "output": "box.log", "timestamp": true},
    "dns": {"servers": [
        {"type": "https", "server": "8.8.8.8", "server_port": 443, "path": "/dns-query",
         "tls": {"enabled": true, "server_name": "dns.google"}, "tag": "remote",
         "detour": "proxy-selector"},
        {"type": "udp", "server": "223.5.5.5", "tag": "local"}],
      "rules": [{"rule_set": ["geosite-cn"], "server": "local"}],
      "strategy": "ipv4_only"},
    "inbounds": [
      {"type": "mixed", "tag": "mixed-in", "listen": "127.0.0.1", "listen_port": 1},
      {"type": "socks", "tag": "socks-in", "listen": "127.0.0.1", "listen_port": 2}],
    "outbounds": [
      {"type": "direct", "tag": "direct"},
      {"type": "shadowsocks", "tag": "line-1", "server": "127.0.0.1", "server_port": 3,
       "method": "aes-256-gcm", "password": "p"},
      {"type": "vless", "tag": "line-2", "server": "127.0.0.1", "server_port": 4,
       "uuid": "b831381d-6324-4d53-ad4f-8cda48b30811", "tls": {"enabled": true, "alpn": ["h2"]}},
      {"type": "selector", "tag": "proxy-selector", "outbounds": ["line-1", "line-2"],
       "default": "line-1", "interrupt_exist_connections": true}],
    "route": {
      "rules": [
        {"action": "sniff", "sniffer": ["tls", "http", "quic"], "timeout": "1s"},
        {"network": "udp", "port": 443, "action": "reject"},
        {"ip_version": 6, "action": "reject"},
        {"port": 53, "action": "hijack-dns"},
        {"ip_is_private": true, "outbound": "direct"},
        {"clash_mode": "Global", "outbound": "proxy-selector"},
        {"rule_set": ["geosite-cn"], "outbound": "direct", "clash_mode": "Rule"}],
      "rule_set": [
        {"type": "local", "tag": "geosite-cn", "format": "binary", "path": "geosite-cn.srs"},
        {"type": "local", "tag": "geoip-cn", "format": "binary", "path": "geoip-cn.srs"},
        {"type": "local", "tag": "geosite-geolocation-!cn", "format": "binary",
         "path": "geosite-geolocation-!cn.srs"}],
      "final": "proxy-selector",
      "default_domain_resolver": {"server": "local", "strategy": "prefer_ipv4"}},
    "experimental": {"clash_api": {"external_controller": "127.0.0.1:5", "default_mode": "Rule"}}
  })");
}

struct Refusal {
  const char* name;
  std::function<void(json&)> change;
  std::string fatal;  // the FATAL line without "FATAL[0000] "
};

}  // namespace

TEST(EngineConfig, TheClientsConfigurationPassesCheck) {
  auto r = run_to_end(valid_config());
  EXPECT_EQ(r.code, 0) << r.stderr_text;
  EXPECT_EQ(r.stderr_text, "");
}

TEST(EngineConfig, InvalidConfigurationsAreRefusedWithOneFatalLine) {
  const std::string at = "decode config at config.json: ";
  std::vector<Refusal> cases = {
      {"unknown top-level member", [](json& c) { c["foo"] = 1; },
       at + "foo: json: unknown field \"foo\""},
      {"unknown nested member", [](json& c) { c["outbounds"][2]["tls"]["sni"] = "x"; },
       at + "outbounds[2].tls.sni: json: unknown field \"sni\""},
      {"member of another outbound type", [](json& c) { c["outbounds"][1]["uuid"] = "x"; },
       at + "outbounds[1].uuid: json: unknown field \"uuid\""},
      {"wrong type", [](json& c) { c["inbounds"][0]["listen_port"] = "15490"; },
       at + "inbounds[0].listen_port: json: cannot unmarshal string into Go value of type uint16"},
      {"host name as listen address", [](json& c) { c["inbounds"][0]["listen"] = "localhost"; },
       at + "inbounds[0].listen: ParseAddr(\"localhost\"): unable to parse IP"},
      {"duration as a number", [](json& c) { c["route"]["rules"][0]["timeout"] = 1; },
       at + "route.rules[0].timeout: json: cannot unmarshal number into Go value of type "
            "badoption.Duration"},
      {"member of another rule action", [](json& c) { c["route"]["rules"][0]["outbound"] = "x"; },
       at + "route.rules[0].outbound: json: unknown field \"outbound\""},
      {"clash_mode on a logical rule",
       [](json& c) {
         c["route"]["rules"].push_back(json::parse(
             R"({"type":"logical","mode":"and","rules":[{"rule_set":"geoip-cn"}],
                 "outbound":"direct","clash_mode":"Rule"})"));
       },
       at + "route.rules[7].clash_mode: json: unknown field \"clash_mode\""},
      {"unknown outbound type", [](json& c) { c["outbounds"][1]["type"] = "warp"; },
       at + "outbounds[1]: unknown outbound type: warp"},
      {"geosite rule item",
       [](json& c) {
         c["route"]["rules"][6] = json{{"geosite", "cn"}, {"outbound", "direct"}};
       },
       "create service: initialize router: parse rule[6]: geosite database is deprecated in "
       "sing-box 1.8.0 and removed in sing-box 1.12.0"},
      {"geoip DNS rule item",
       [](json& c) {
         c["dns"]["rules"][0] = json{{"geoip", "cn"}, {"server", "local"}};
       },
       "create service: initialize DNS router: parse rule[0]: geoip database is deprecated in "
       "sing-box 1.8.0 and removed in sing-box 1.12.0"},
      {"old TUN address member",
       [](json& c) {
         c["inbounds"].push_back(
             json{{"type", "tun"}, {"tag", "tun-in"}, {"inet4_address", "172.19.0.1/30"}});
       },
       "create service: initialize inbound[2]: legacy tun address fields are deprecated in "
       "sing-box 1.10.0 and removed in sing-box 1.12.0"},
      {"old Clash API store member",
       [](json& c) { c["experimental"]["clash_api"]["store_selected"] = true; },
       "create service: cache_file and related fields in Clash API is deprecated in sing-box "
       "1.8.0, use experimental.cache_file instead."},
      {"dns outbound",
       [](json& c) {
         c["outbounds"][0] = json{{"type", "dns"}, {"tag", "dns-out"}};
       },
       "create service: initialize outbound[0]: dns outbound is deprecated in sing-box 1.11.0 and "
       "removed in sing-box 1.13.0, use rule actions instead"},
      {"unknown route final", [](json& c) { c["route"]["final"] = "nowhere"; },
       "create service: initialize router: default outbound not found: nowhere"},
      {"missing rule-set file", [](json& c) { c["route"]["rule_set"][0]["path"] = "gone.srs"; },
       "create service: initialize router: parse rule-set[0]: open <dir>/gone.srs: no such file "
       "or directory"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = valid_config();
    c.change(config);
    auto r = run_to_end(config);
    EXPECT_EQ(r.code, 1);
    auto lines = lines_of(r.stderr_text);
    ASSERT_EQ(lines.size(), 1u) << r.stderr_text;
    std::string line = lines[0];
    if (auto dir = line.find("/sbsub-test-"); dir != std::string::npos) {
      line.replace(line.find("open ") + 5, line.find("/gone.srs") - line.find("open ") - 5,
                   "<dir>");
    }
    EXPECT_EQ(line, "FATAL[0000] " + c.fatal);
  }
}

TEST(EngineConfig, RunRefusesBadJsonWithOneLineAndExitCodeOne) {
  auto r = run_text_to_end("{\n  \"log\": {\"level\": \"info\",}\n}\n", "run");
  EXPECT_EQ(r.code, 1);
  auto lines = lines_of(r.stderr_text);
  ASSERT_EQ(lines.size(), 1u) << r.stderr_text;
  EXPECT_EQ(lines[0].rfind("FATAL[0000] decode config at config.json: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("row 2"), std::string::npos) << lines[0];
}

TEST(EngineConfig, CommentsAreAllowed) {
  auto text = "# comment\n" + valid_config().dump(2).insert(1, "\n// line\n/* block \"x\" */\n");
  auto r = run_text_to_end(text);
  EXPECT_EQ(r.code, 0) << r.stderr_text;
}

TEST(EngineConfig, GatedDeprecationsNeedTheirVariable) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    const char* feature;
    const char* env;
  } cases[] = {
      {"legacy DNS server",
       [](json& c) {
         c["dns"]["servers"][1] = json{{"tag", "local"}, {"address", "223.5.5.5"}};
       },
       "legacy DNS servers", "ENABLE_DEPRECATED_LEGACY_DNS_SERVERS"},
      {"outbound DNS rule item", [](json& c) { c["dns"]["rules"][0]["outbound"] = "any"; },
       "outbound DNS rule item", "ENABLE_DEPRECATED_OUTBOUND_DNS_RULE_ITEM"},
      {"domain strategy on direct",
       [](json& c) { c["outbounds"][0]["domain_strategy"] = "ipv4_only"; },
       "legacy domain strategy options", "ENABLE_DEPRECATED_LEGACY_DOMAIN_STRATEGY_OPTIONS"},
      {"missing default domain resolver",
       [](json& c) { c["route"].erase("default_domain_resolver"); },
       "missing `route.default_domain_resolver` or `domain_resolver` in dial fields",
       "ENABLE_DEPRECATED_MISSING_DOMAIN_RESOLVER"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = valid_config();
    c.change(config);
    auto refused = run_to_end(config);
    EXPECT_EQ(refused.code, 1);
    auto lines = lines_of(refused.stderr_text);
    ASSERT_EQ(lines.size(), 2u) << refused.stderr_text;
    EXPECT_EQ(lines[0].rfind(std::string("ERROR[0000] ") + c.feature +
                                 " is deprecated in sing-box 1.12.0 and will be removed in "
                                 "sing-box 1.14.0, checkout documentation for migration: ",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1], std::string("FATAL[0000] to continuing using this feature, set "
                                    "environment variable ") +
                            c.env + "=true");
    auto allowed = run_to_end(config, "check", {{c.env, "true"}});
    EXPECT_EQ(allowed.code, 0) << allowed.stderr_text;
    EXPECT_EQ(allowed.stderr_text.rfind(std::string("WARN[0000] ") + c.feature, 0), 0u)
        << allowed.stderr_text;
  }
}

TEST(EngineConfig, MembersTheEngineOnlyIgnoresAreAccepted) {
  auto config = valid_config();
  config["inbounds"][0]["sniff"] = true;
  config["inbounds"][0]["sniff_override_destination"] = true;
  config["inbounds"][0]["domain_strategy"] = "prefer_ipv4";
  config["route"]["geoip"] = json{{"path", "geoip.db"}};
  config["inbounds"].push_back(json::parse(R"({"type":"tun","tag":"tun-in","stack":"system",
      "auto_route":true,"strict_route":true,"address":["172.19.0.1/30"],
      "route_address":["0.0.0.0/1","128.0.0.0/1"]})"));
  auto r = run_to_end(config);
  EXPECT_EQ(r.code, 0) << r.stderr_text;
}

TEST(EngineConfig, VersionPrintsTheEngineVersion) {
  sbtest::TempFolder dir;
  sbtest::ChildProcess p({(sbtest::build_dir() / "sing-box").string(), "version"}, {}, dir.path());
  auto r = p.wait(std::chrono::seconds(5));
  EXPECT_EQ(r.code, 0);
  std::ifstream out(dir.path() / "stdout.txt");
  std::string first;
  std::getline(out, first);
  EXPECT_EQ(first, "sing-box version 1.13.2");
}
