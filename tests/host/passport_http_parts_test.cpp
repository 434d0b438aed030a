// The relay's pure parts: URL target and default ports, the pinned address,
// the method token and the header lines.
#include <gtest/gtest.h>

#include "passport_http/request_parts.h"
#include "passport_http/url_target.h"

namespace orvyn::passport_http {
namespace {

TEST(RelayUrlTarget, HostAndPortWithSchemeDefaults) {
  struct Case {
    const char* url;
    const char* host;
    std::uint16_t port;
  };
  for (const Case& c : {
           Case{"https://api.example.test/v1/x?a=1", "api.example.test", 443},
           Case{"http://api.example.test/", "api.example.test", 80},
           Case{"HTTP://api.example.test/", "api.example.test", 80},
           Case{"ws://h.example.test/", "h.example.test", 80},
           Case{"wss://h.example.test/", "h.example.test", 443},
           Case{"ftp://h.example.test/", "h.example.test", 21},
           Case{"http://h.example.test:8080/", "h.example.test", 8080},
           Case{"https://h.example.test:80/", "h.example.test", 80},
           Case{"foo://h.example.test:9/", "h.example.test", 9},
           Case{"http://127.0.0.1:3/", "127.0.0.1", 3},
           Case{"http://[::1]:3/", "[::1]", 3},
       }) {
    auto t = parse_url_target(c.url);
    ASSERT_TRUE(t.ok()) << c.url << ": " << t.error();
    EXPECT_EQ(t->host, c.host) << c.url;
    EXPECT_EQ(t->port, c.port) << c.url;
  }
}

// The relay words the parser's failures itself (the system libcurl of macOS 11 has no
// curl_url_strerror): the texts must be libcurl's own, code for code.
TEST(RelayUrlTarget, ParserTextsAreLibcurlsOwn) {
  for (int code = CURLUE_OK; code <= CURLUE_LAST + 1; ++code) {
    auto c = static_cast<CURLUcode>(code);
    EXPECT_EQ(url_error_text(c), curl_url_strerror(c)) << code;
  }
  auto refused = parse_url_target("http://h.example.test:70000/");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            std::string("invalid_url: ") + curl_url_strerror(CURLUE_BAD_PORT_NUMBER));
}

TEST(RelayUrlTarget, RefusedUrls) {
  struct Case {
    const char* url;
    const char* error;  // exact, or a prefix when ending in ": "
  };
  for (const Case& c : {
           Case{"foo://h.example.test/x", "invalid_url: missing port"},
           Case{"gopher://h.example.test/", "invalid_url: missing port"},
           Case{"http://", "invalid_url: missing host"},
           Case{"http://:80/", "invalid_url: missing host"},
           Case{"file:///etc/passwd", "invalid_url: missing host"},
           Case{"file://localhost/etc/passwd", "invalid_url: missing host"},
           Case{"file://other/etc/passwd", "invalid_url: "},
           Case{"/api/v1/user", "invalid_url: "},
           Case{"not a url", "invalid_url: "},
           Case{"http://h.example.test:70000/", "invalid_url: "},
       }) {
    auto t = parse_url_target(c.url);
    ASSERT_FALSE(t.ok()) << c.url;
    std::string_view want(c.error);
    if (want.ends_with(": ")) {
      EXPECT_TRUE(t.error().starts_with(want) && t.error().size() > want.size()) << t.error();
    } else {
      EXPECT_EQ(t.error(), want) << c.url;
    }
  }
}

TEST(RelayUrlTarget, DefaultPortsOfTheFiveSchemesOnly) {
  EXPECT_EQ(default_port("http"), 80);
  EXPECT_EQ(default_port("https"), 443);
  EXPECT_EQ(default_port("ws"), 80);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("ftp"), 21);
  for (const char* s : {"gopher", "file", "dict", "ftps", ""}) {
    EXPECT_EQ(default_port(s), std::nullopt) << s;
  }
}

TEST(RelayResolveIp, AbsentOrBlankMeansNone) {
  for (const std::optional<std::string>& v :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>(" \t\n ")}) {
    auto r = parse_resolve_ip(v);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, std::nullopt);
  }
}

TEST(RelayResolveIp, TrimmedAndCanonical) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c :
       {Case{" 127.0.0.1 ", "127.0.0.1"}, Case{"::1", "::1"}, Case{"\t0:0:0:0:0:0:0:1\n", "::1"},
        Case{"2001:DB8::1", "2001:db8::1"}, Case{"::ffff:127.0.0.1", "::ffff:127.0.0.1"}}) {
    auto r = parse_resolve_ip(std::string(c.in));
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(*r, std::optional<std::string>(c.out));
  }
}

TEST(RelayResolveIp, NotAnAddressNamesTheTrimmedText) {
  struct Case {
    const char* in;
    const char* error;
  };
  for (const Case& c : {
           Case{" 1.2.3 ", "connect_failed: invalid resolve_ip 1.2.3: invalid IP address syntax"},
           Case{"api.example.test",
                "connect_failed: invalid resolve_ip api.example.test: invalid IP address syntax"},
           Case{"256.1.1.1",
                "connect_failed: invalid resolve_ip 256.1.1.1: invalid IP address syntax"},
           Case{"[::1]", "connect_failed: invalid resolve_ip [::1]: invalid IP address syntax"},
           Case{"fe80::1%lo",
                "connect_failed: invalid resolve_ip fe80::1%lo: invalid IP address syntax"},
       }) {
    auto r = parse_resolve_ip(std::string(c.in));
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(RelayResolveIp, OverrideEntryBracketsIpv6) {
  EXPECT_EQ(connect_to_entry(443, "127.0.0.1"), "::127.0.0.1:443");
  EXPECT_EQ(connect_to_entry(8443, "::1"), "::[::1]:8443");
}

TEST(RelayMethod, TokensPassAsSpelt) {
  for (const char* m : {"GET", "POST", "DELETE", "get", "Post", "M-SEARCH", "PROPFIND"}) {
    auto r = parse_method(m);
    ASSERT_TRUE(r.ok()) << m;
    EXPECT_EQ(*r, m);
  }
  for (const char* m : {"", "GE T", "GET\r\nX: 1", "GET/", "(GET)", "MÉTHODE"}) {
    auto r = parse_method(m);
    ASSERT_FALSE(r.ok()) << m;
    EXPECT_EQ(r.error(), "invalid HTTP method");
  }
}

TEST(RelayHeaders, CallersOrderWithAcceptOnlyWhenMissing) {
  auto lines = header_lines({{"X-B", "2"}, {"Authorization", "Bearer t"}, {"X-A", ""}});
  ASSERT_TRUE(lines.ok());
  EXPECT_EQ(*lines,
            (std::vector<std::string>{"X-B: 2", "Authorization: Bearer t", "X-A;", "Accept: */*"}));
  auto given = header_lines({{"accept", "application/json"}, {"X-A", "1"}});
  ASSERT_TRUE(given.ok());
  EXPECT_EQ(*given, (std::vector<std::string>{"accept: application/json", "X-A: 1"}));
}

TEST(RelayHeaders, RefusesNamesAndValuesThatWouldBreakTheHead) {
  EXPECT_EQ(header_lines({{"X-A\r\nEvil", "1"}}).error(),
            "invalid HTTP header name \"X-A\\r\\nEvil\"");
  EXPECT_EQ(header_lines({{"", "1"}}).error(), "invalid HTTP header name \"\"");
  EXPECT_EQ(header_lines({{"Bad Name", "1"}}).error(), "invalid HTTP header name \"Bad Name\"");
  // The value may be a credential: it never appears in the error.
  for (const std::string& value : {std::string("secret\r\nEvil: 1"), std::string("secret\n"),
                                   std::string("sec\0ret", 7), std::string("secret\x7F")}) {
    auto r = header_lines({{"Authorization", value}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "invalid HTTP header value for \"Authorization\"");
  }
  // Non-ASCII text and tabs are fine.
  EXPECT_TRUE(header_lines({{"X-Name", "张三\tok"}}).ok());
}

}  // namespace
}  // namespace orvyn::passport_http
