// The binary rule-set format: writer/reader round trips, the published
// reference files, and malformed input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <zlib.h>

#include "domain_trie.h"
#include "source.h"
#include "srs.h"

namespace rs = orvyn::ruleset;

namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

rs::RuleSet from_json(const char* text) {
  auto set = rs::parse_source(nlohmann::json::parse(text));
  EXPECT_TRUE(set.ok()) << (set.ok() ? "" : set.error());
  return set.ok() ? *set : rs::RuleSet{};
}

const rs::DefaultRule& first_default(const rs::RuleSet& set) {
  return std::get<rs::DefaultRule>(set.rules.at(0).body);
}

// A version 1 file holding the given payload.
std::string file_around(const std::string& payload) {
  uLongf bound = compressBound(payload.size());
  std::string z(bound, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &bound,
            reinterpret_cast<const Bytef*>(payload.data()), payload.size(), 9);
  z.resize(bound);
  return std::string("SRS\x01") + z;
}

// Where the published rule sets are kept beside the repository, if anywhere.
std::filesystem::path reference_dir() {
  for (const char* candidate : {ORVYN_SOURCE_DIR "/../shared/reference/rulesets",
                                ORVYN_SOURCE_DIR "/../../shared/reference/rulesets"}) {
    if (std::filesystem::exists(std::filesystem::path(candidate) / "geoip-cn.srs")) {
      return candidate;
    }
  }
  return {};
}

}  // namespace

TEST(RuleSetFormat, RoundTripKeepsEveryItemForEachVersion) {
  for (int version : {1, 2, 3}) {
    SCOPED_TRACE(version);
    auto source = nlohmann::json::parse(R"({"rules":[
      {"domain":["exact.example","例子.测试"],"domain_suffix":["example.com",".strict.org"],
       "domain_keyword":["kw"],"domain_regex":["^a+$"],"ip_cidr":["10.0.0.0/8","10.1.0.0/16",
       "192.168.1.1","2001:db8::/32"],"source_ip_cidr":["127.0.0.1/32"],"port":[443,80],
       "port_range":["1000:2000"],"network":["tcp"],"query_type":[1,28],"invert":true},
      {"type":"logical","mode":"or","rules":[{"port":53},{"domain":"x.test"}],"invert":true}]})");
    source["version"] = version;
    auto set = rs::parse_source(source);
    ASSERT_TRUE(set.ok()) << set.error();
    auto bytes = rs::encode(*set);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(bytes->substr(0, 3), "SRS");
    EXPECT_EQ((*bytes)[3], version);
    auto back = rs::decode(*bytes);
    ASSERT_TRUE(back.ok()) << back.error();
    // 10.1.0.0/16 falls inside 10.0.0.0/8 and is merged away.
    auto expected = source;
    expected["rules"][0]["ip_cidr"] = {"10.0.0.0/8", "192.168.1.1/32", "2001:db8::/32"};
    expected["rules"][0]["domain"] = {"exact.example", "例子.测试"};
    expected["rules"][0]["domain_suffix"] = {".strict.org", "example.com"};
    expected["rules"][1]["rules"][0]["port"] = {53};
    expected["rules"][1]["rules"][1]["domain"] = {"x.test"};
    EXPECT_EQ(rs::to_source(*back), expected);
  }
}

TEST(RuleSetFormat, NewerItemsNeedANewerVersion) {
  auto set = from_json(R"({"version":2,"rules":[{"network_type":"wifi"}]})");
  auto bytes = rs::encode(set);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "network_type rules need rule-set version 3");
}

TEST(RuleSetFormat, SourceErrorsNameTheField) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"version":1,"rules":[{"domian":"x"}]})", "rules[0]: json: unknown field \"domian\""},
      {R"({"version":1,"rules":[{"port":"80"}]})",
       "rules[0]: port: expected a number from 0 to 65535 or a list of them"},
      {R"({"version":1,"rules":[{"ip_cidr":["10.0.0.0/33"]}]})",
       "rules[0]: ip_cidr: invalid prefix: 10.0.0.0/33"},
      {R"({"version":9,"rules":[]})", "version: expected 1 to 4"},
      {R"({"rules":[]})", "missing version"},
  };
  for (const auto& c : cases) {
    auto set = rs::parse_source(nlohmann::json::parse(c.json));
    ASSERT_FALSE(set.ok()) << c.json;
    EXPECT_EQ(set.error(), c.error);
  }
}

TEST(RuleSetFormat, MalformedFilesGiveErrorsNotCrashes) {
  auto good = rs::encode(from_json(
      R"({"version":1,"rules":[{"domain_suffix":["a.com","b.org"],"ip_cidr":["1.2.3.0/24"]}]})"));
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(rs::decode("").error(), "invalid sing-box rule-set file");
  EXPECT_EQ(rs::decode("XYZ\x01").error(), "invalid sing-box rule-set file");
  EXPECT_EQ(rs::decode(std::string("SRS\x05", 4) + good->substr(4)).error(),
            "unsupported version: 5");
  EXPECT_FALSE(rs::decode(std::string("SRS\x01") + "not zlib at all").ok());
  // Every truncation and a sweep of single-byte corruptions of the payload.
  auto payload = rs::payload_of(*good);
  ASSERT_TRUE(payload.ok());
  for (size_t n = 0; n < payload->size(); ++n) {
    EXPECT_FALSE(rs::decode(file_around(payload->substr(0, n))).ok()) << "truncated at " << n;
  }
  for (size_t i = 0; i < payload->size(); ++i) {
    for (unsigned char flip : {0x01, 0x80, 0xff}) {
      std::string data = *payload;
      data[i] = static_cast<char>(data[i] ^ flip);
      (void)rs::decode(file_around(data));  // must neither crash nor hang
    }
  }
}

TEST(RuleSetFormat, VersionOneStoresADotlessSuffixAsTwoKeys) {
  auto v1 = rs::encode_payload(from_json(R"({"version":1,"rules":[{"domain_suffix":"a.b"}]})"));
  auto v2 = rs::encode_payload(from_json(R"({"version":2,"rules":[{"domain_suffix":"a.b"}]})"));
  ASSERT_TRUE(v1.ok() && v2.ok());
  EXPECT_NE(v1->find("b.a"), std::string::npos);
  EXPECT_NE(v1->find('\r'), std::string::npos);
  EXPECT_EQ(v2->find('\r'), std::string::npos);
  EXPECT_NE(v2->find('\n'), std::string::npos);
}

TEST(RuleSetFormat, PublishedReferenceFilesDecodeAndReencodeByteForByte) {
  auto dir = reference_dir();
  ASSERT_FALSE(dir.empty())
      << "reference rule sets not found: the folder shared/reference/rulesets "
         "beside the clone (geosite-cn.srs, geoip-cn.srs, "
         "geosite-geolocation-!cn.srs)";
  struct Case {
    const char* file;
    size_t domains, suffixes, regexes, prefixes;
  } cases[] = {
      {"geosite-cn.srs", 503, 5777, 36, 0},
      {"geosite-geolocation-!cn.srs", 494, 25529, 155, 0},
      {"geoip-cn.srs", 0, 0, 0, 7891},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto file = slurp(dir / c.file);
    auto set = rs::decode(file);
    ASSERT_TRUE(set.ok()) << set.error();
    EXPECT_EQ(set->version, 1);
    ASSERT_EQ(set->rules.size(), 1u);
    const auto& rule = first_default(*set);
    EXPECT_EQ(rule.domains.domain.size(), c.domains);
    EXPECT_EQ(rule.domains.domain_suffix.size(), c.suffixes);
    EXPECT_EQ(rule.domain_regex.size(), c.regexes);
    EXPECT_EQ(rule.ip_cidr.prefixes().size(), c.prefixes);
    auto payload = rs::payload_of(file);
    auto again = rs::encode_payload(*set);
    ASSERT_TRUE(payload.ok() && again.ok());
    EXPECT_TRUE(*payload == *again) << "re-encoded payload differs";
  }
  auto cn = rs::decode(slurp(dir / "geosite-cn.srs"));
  const auto& suffixes = first_default(*cn).domains.domain_suffix;
  for (const char* known : {"baidu.com", "qq.com", "taobao.com"}) {
    EXPECT_TRUE(std::binary_search(suffixes.begin(), suffixes.end(), known)) << known;
  }
  auto ip = rs::decode(slurp(dir / "geoip-cn.srs"));
  const auto& cidr = first_default(*ip).ip_cidr;
  EXPECT_TRUE(cidr.contains(*rs::parse_ip("114.114.114.114")));
  EXPECT_TRUE(cidr.contains(*rs::parse_ip("223.5.5.5")));
  EXPECT_FALSE(cidr.contains(*rs::parse_ip("8.8.8.8")));
}

TEST(RuleSetFormat, ShippedRuleSetsHoldTheirKnownEntries) {
  std::filesystem::path rules = ORVYN_BUILD_DIR "/resources/rules";
  auto ip = rs::decode(slurp(rules / "geoip-cn.srs"));
  ASSERT_TRUE(ip.ok()) << ip.error();
  const auto& cidr = first_default(*ip).ip_cidr;
  EXPECT_TRUE(cidr.contains(*rs::parse_ip("223.5.5.5")));
  EXPECT_TRUE(cidr.contains(*rs::parse_ip("114.114.114.114")));
  EXPECT_FALSE(cidr.contains(*rs::parse_ip("8.8.8.8")));
  EXPECT_FALSE(cidr.contains(*rs::parse_ip("127.0.0.1")));
  auto cn = rs::decode(slurp(rules / "geosite-cn.srs"));
  ASSERT_TRUE(cn.ok()) << cn.error();
  const auto& cn_suffixes = first_default(*cn).domains.domain_suffix;
  EXPECT_TRUE(std::binary_search(cn_suffixes.begin(), cn_suffixes.end(), "baidu.com"));
  auto abroad = rs::decode(slurp(rules / "geosite-geolocation-!cn.srs"));
  ASSERT_TRUE(abroad.ok()) << abroad.error();
  const auto& abroad_suffixes = first_default(*abroad).domains.domain_suffix;
  EXPECT_TRUE(std::binary_search(abroad_suffixes.begin(), abroad_suffixes.end(), "google.com"));
}

TEST(IpSet, RangesBecomeMinimalPrefixes) {
  auto r = rs::IpRange{*rs::parse_ip("10.0.0.1"), *rs::parse_ip("10.0.0.6")};
  std::vector<std::string> got;
  for (const auto& p : rs::range_prefixes(r))
    got.push_back(rs::format_prefix(p));
  EXPECT_EQ(got,
            (std::vector<std::string>{"10.0.0.1/32", "10.0.0.2/31", "10.0.0.4/31", "10.0.0.6/32"}));
  auto all =
      rs::IpRange{*rs::parse_ip("::"), *rs::parse_ip("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")};
  ASSERT_EQ(rs::range_prefixes(all).size(), 1u);
  EXPECT_EQ(rs::format_prefix(rs::range_prefixes(all)[0]), "::/0");
  rs::IpSet set({{*rs::parse_ip("1.0.0.0"), *rs::parse_ip("1.0.0.255")},
                 {*rs::parse_ip("1.0.1.0"), *rs::parse_ip("1.0.1.255")}});
  ASSERT_EQ(set.ranges().size(), 1u);  // adjacent ranges merge
  EXPECT_EQ(rs::format_prefix(set.prefixes().at(0)), "1.0.0.0/23");
  EXPECT_FALSE(set.contains(*rs::parse_ip("::1")));
}
