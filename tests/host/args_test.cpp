#include "lib/args.h"

#include <gtest/gtest.h>

namespace orvyn {
namespace {

TEST(Args, MissingKeysNameCommandAndKey) {
  for (const Json& args : {Json::object(), Json{{"other", "x"}}, Json(nullptr)}) {
    Args a("set_system_proxy", args);
    auto r = a.required<std::string>("server");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "command set_system_proxy missing required key server");
  }
}

TEST(Args, ANullRequiredKeyIsAWrongTypeNotAMissingKey) {
  Json args = {{"server", nullptr}, {"port", nullptr}};
  Args a("set_system_proxy", args);
  EXPECT_EQ(a.required<std::string>("server").error(),
            "invalid args `server` for command `set_system_proxy`: invalid type: null, expected a "
            "string");
  EXPECT_EQ(a.required<std::uint16_t>("port").error(),
            "invalid args `port` for command `set_system_proxy`: invalid type: null, expected u16");
}

TEST(Args, SystemTextRefusesNulBytesThatTheSystemWouldCutOff) {
  Json args = {{"host", std::string("1.2.3.4\0x", 9)}, {"plain", "1.2.3.4"}, {"none", nullptr}};
  Args a("tcp_ping", args);
  auto r = a.required<SystemText>("host");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `host` for command `tcp_ping`: invalid value: string \"1.2.3.4\\0x\", "
            "expected a string without NUL bytes");
  EXPECT_EQ(a.required<SystemText>("plain")->text, "1.2.3.4");
  EXPECT_FALSE(a.optional<SystemText>("none")->has_value());
  EXPECT_FALSE(a.optional<SystemText>("host").ok());
}

TEST(Args, TextsInErrorsShowControlCharactersEscaped) {
  EXPECT_EQ(detail::describe_value(Json("a\"b\\c\td\ne\rf\x01g\x7f")),
            "string \"a\\\"b\\\\c\\td\\ne\\rf\\u{1}g\\u{7f}\"");
  EXPECT_EQ(detail::describe_value(Json("中文")), "string \"中文\"");
}

struct WrongTypeCase {
  Json value;
  std::string expected;
};

TEST(Args, WrongTypesNameKeyCommandAndDecodingError) {
  const std::vector<WrongTypeCase> cases = {
      {70000,
       "invalid args `port` for command `tcp_ping`: invalid value: integer `70000`, expected u16"},
      {-1, "invalid args `port` for command `tcp_ping`: invalid value: integer `-1`, expected u16"},
      {"80",
       "invalid args `port` for command `tcp_ping`: invalid type: string \"80\", expected u16"},
      {8.5,
       "invalid args `port` for command `tcp_ping`: invalid type: floating point `8.5`, expected "
       "u16"},
      {Json::array(),
       "invalid args `port` for command `tcp_ping`: invalid type: sequence, expected u16"},
  };
  for (const auto& c : cases) {
    Json args = {{"port", c.value}};
    auto r = Args("tcp_ping", args).required<std::uint16_t>("port");
    ASSERT_FALSE(r.ok()) << c.value;
    EXPECT_EQ(r.error(), c.expected);
  }
}

TEST(Args, DecodesInRangeValues) {
  Json args = {{"port", 65535}, {"timeoutMs", 0}, {"tunMode", true}, {"body", nullptr}};
  Args a("x", args);
  EXPECT_EQ(*a.required<std::uint16_t>("port"), 65535);
  EXPECT_EQ(*a.required<std::uint64_t>("timeoutMs"), 0U);
  EXPECT_TRUE(*a.required<bool>("tunMode"));
  auto body = a.optional<std::string>("body");
  ASSERT_TRUE(body.ok());
  EXPECT_FALSE(body->has_value());
}

TEST(Args, TextMapKeepsCallerOrderAndRefusesNonText) {
  Json args = Json::parse(R"({"headers":{"Zeta":"1","Alpha":"2"}})");
  auto m = Args("passport_http", args).required<TextMap>("headers");
  ASSERT_TRUE(m.ok());
  ASSERT_EQ(m->size(), 2U);
  EXPECT_EQ((*m)[0].first, "Zeta");
  Json bad = Json::parse(R"({"headers":{"A":1}})");
  auto r = Args("passport_http", bad).required<TextMap>("headers");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `headers` for command `passport_http`: invalid type: integer `1`, "
            "expected a string");
}

}  // namespace
}  // namespace orvyn
