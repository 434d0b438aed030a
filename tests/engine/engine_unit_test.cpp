// Pure parts of the substitute engine: Clash mode lists, CORS answers, rule
// matching, durations and the shadowsocks AEAD framing.
#include <gtest/gtest.h>

#include "cors.h"
#include "delay_test.h"
#include "duration.h"
#include "options.h"
#include "router.h"
#include "shadowsocks.h"

using nlohmann::json;
using namespace sbsub;

TEST(ModeList, FollowsTheEnginesOrderAndDefault) {
  struct Case {
    const char* rules;
    const char* default_mode;
    std::vector<std::string> expected;
  } cases[] = {
      {R"([{"clash_mode":"Global"},{"clash_mode":"Direct"}])", "", {"Rule", "Global", "Direct"}},
      {R"([])", "", {"Rule"}},
      {R"([{"clash_mode":"direct"},{"clash_mode":"global"}])", "", {"Rule", "direct", "global"}},
      {R"([{"clash_mode":"Global"},{"clash_mode":"Rule"}])",
       "global",
       {"global", "Rule", "Global"}},
      {R"([{"type":"logical","mode":"and","rules":[{"clash_mode":"Zeta"}]},{"clash_mode":"Alpha"},
          {"clash_mode":"Global"}])",
       "",
       {"Rule", "Alpha", "Zeta", "Global"}},
  };
  for (const auto& c : cases) {
    json root{{"route", {{"rules", json::parse(c.rules)}}}};
    EXPECT_EQ(compute_mode_list(root, c.default_mode), c.expected) << c.rules;
  }
}

TEST(Cors, PreflightAndActualHeaders) {
  CorsPolicy any;
  CorsRequest pre{"OPTIONS", "null", "put", "Content-Type", ""};
  ASSERT_TRUE(is_preflight(pre));
  auto h = preflight_headers(pre, any);
  HeaderList expected{{"Vary", "Origin"},
                      {"Vary", "Access-Control-Request-Method"},
                      {"Vary", "Access-Control-Request-Headers"},
                      {"Access-Control-Allow-Origin", "*"},
                      {"Access-Control-Allow-Methods", "PUT"},
                      {"Access-Control-Allow-Headers", "Content-Type"},
                      {"Access-Control-Max-Age", "300"}};
  EXPECT_EQ(h, expected);

  CorsPolicy listed{{"http://*.example.com", "app://main"}, true};
  auto echo = actual_headers({"GET", "APP://MAIN", "", "", ""}, listed);
  EXPECT_EQ(echo.back(),
            (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "APP://MAIN"}));
  EXPECT_EQ(actual_headers({"GET", "http://ui.example.com", "", "", ""}, listed).size(), 2u);
  EXPECT_EQ(actual_headers({"GET", "http://evil.test", "", "", ""}, listed).size(), 1u);
  EXPECT_EQ(actual_headers({"GET", "", "", "", ""}, any).size(), 1u);
  auto pna = preflight_headers({"OPTIONS", "app://main", "GET", "", "true"}, listed);
  EXPECT_NE(std::find(pna.begin(), pna.end(),
                      std::pair<std::string, std::string>{"Access-Control-Allow-Private-Network",
                                                          "true"}),
            pna.end());
  EXPECT_EQ(preflight_headers({"OPTIONS", "app://main", "GET", "", "true"}, any).size(), 6u);
}

TEST(Router, MatchersActionsAndModes) {
  std::map<std::string, RuleSet> sets;
  sets.emplace("cn", *RuleSet::from_source(json::parse(R"([{"domain_suffix":["cn","baidu.com"]},
                                                          {"ip_cidr":["1.0.1.0/24"]}])")));
  auto router = Router::build(json::parse(R"([
      {"action":"sniff"},
      {"port":53,"action":"hijack-dns"},
      {"ip_version":6,"action":"reject"},
      {"ip_is_private":true,"outbound":"direct"},
      {"domain":["exact.test"],"domain_suffix":[".strict.test"],"outbound":"a"},
      {"clash_mode":"GLOBAL","outbound":"sel"},
      {"rule_set":"cn","clash_mode":"rule","outbound":"direct"},
      {"type":"logical","mode":"or","invert":true,"rules":[{"port":[80,443]},{"port_range":"8000:9000"}],
       "outbound":"odd-port"}
  ])"),
                              sets);
  ASSERT_TRUE(router.ok()) << router.error();
  auto route = [&](const std::string& host, uint16_t port, const std::string& mode) {
    Metadata m;
    m.port = port;
    boost::system::error_code ec;
    if (auto ip = boost::asio::ip::make_address(host, ec); !ec) {
      m.ip = ip;
    } else {
      m.domain = host;
    }
    auto a = router->route(m, &mode, "final");
    return a.kind == ActionKind::kReject      ? "reject"
           : a.kind == ActionKind::kHijackDns ? "dns"
                                              : a.outbound;
  };
  EXPECT_EQ(route("1.1.1.1", 53, "Rule"), "dns");
  EXPECT_EQ(route("2001:db8::1", 443, "Rule"), "reject");
  EXPECT_EQ(route("192.168.1.2", 443, "Rule"), "direct");
  EXPECT_EQ(route("exact.test", 443, "Rule"), "a");
  EXPECT_EQ(route("x.exact.test", 443, "Rule"), "final");
  EXPECT_EQ(route("a.strict.test", 443, "Rule"), "a");
  EXPECT_EQ(route("strict.test", 443, "Rule"), "final");
  EXPECT_EQ(route("www.baidu.com", 443, "Rule"), "direct");
  EXPECT_EQ(route("baidu.com", 443, "Rule"), "direct");
  EXPECT_EQ(route("notbaidu.com", 443, "Rule"), "final");
  EXPECT_EQ(route("gov.cn", 443, "Rule"), "direct");
  EXPECT_EQ(route("1.0.1.9", 443, "Rule"), "direct");
  EXPECT_EQ(route("www.baidu.com", 443, "global"), "sel");
  EXPECT_EQ(route("example.com", 22, "Rule"), "odd-port");
  EXPECT_EQ(route("example.com", 8080, "Rule"), "final");
}

TEST(Router, UnknownRuleSetIsAnError) {
  auto router = Router::build(json::parse(R"([{"rule_set":"nope","outbound":"x"}])"), {});
  ASSERT_FALSE(router.ok());
  EXPECT_EQ(router.error(), "parse rule[0]: rule-set not found: nope");
}

TEST(Duration, EngineTextForm) {
  EXPECT_EQ(parse_duration("1s")->count(), 1000000000);
  EXPECT_EQ(parse_duration("1h30m")->count(), 5400000000000);
  EXPECT_EQ(parse_duration("2d")->count(), 172800000000000);
  EXPECT_EQ(parse_duration("300ms")->count(), 300000000);
  EXPECT_EQ(parse_duration("1.5s")->count(), 1500000000);
  EXPECT_FALSE(parse_duration("10").ok());
  EXPECT_FALSE(parse_duration("s").ok());
  EXPECT_FALSE(parse_duration("5 parsecs").ok());
}

TEST(ProbeUrl, Parsing) {
  auto u = parse_probe_url("https://www.gstatic.com/generate_204");
  ASSERT_TRUE(u.ok());
  EXPECT_TRUE(u->tls);
  EXPECT_EQ(u->host, "www.gstatic.com");
  EXPECT_EQ(u->port, 443);
  EXPECT_EQ(u->path, "/generate_204");
  auto v = parse_probe_url("http://[::1]:8080?x=1");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->host, "::1");
  EXPECT_EQ(v->port, 8080);
  EXPECT_EQ(v->path, "/?x=1");
  EXPECT_FALSE(parse_probe_url("ftp://x").ok());
}

TEST(Shadowsocks, KeysAndChunks) {
  // EVP_BytesToKey(MD5) of "password": the first block is MD5("password").
  auto key = derive_master_key("password", 16);
  const unsigned char md5[] = {0x5f, 0x4d, 0xcc, 0x3b, 0x5a, 0xa7, 0x65, 0xd6,
                               0x1d, 0x83, 0x27, 0xde, 0xb8, 0x82, 0xcf, 0x99};
  EXPECT_EQ(key, std::string(reinterpret_cast<const char*>(md5), 16));
  EXPECT_EQ(derive_master_key("password", 32).substr(0, 16), key);
  auto method = *find_aead_method("chacha20-ietf-poly1305");
  auto session = derive_session_key(derive_master_key("k", 32), std::string(32, 's'));
  AeadState sealer(method, session, true);
  AeadState opener(method, session, false);
  std::string wire;
  sealer.seal("first", wire);
  sealer.seal("second", wire);
  std::string plain;
  ASSERT_TRUE(opener.open(wire.substr(0, 5 + 16), plain));
  ASSERT_TRUE(opener.open(wire.substr(21), plain));
  EXPECT_EQ(plain, "firstsecond");
  // Replaying a chunk fails: the nonce has moved on.
  AeadState replay(method, session, false);
  std::string out;
  EXPECT_FALSE(replay.open(wire.substr(21), out));
  EXPECT_FALSE(find_aead_method("2022-blake3-aes-128-gcm").has_value());
}
