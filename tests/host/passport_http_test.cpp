// The relay against servers on loopback: plain HTTP, HTTPS signed by a test
// authority made up here, pinned addresses (IPv4 and IPv6), redirects, bodies,
// methods, limits, proxies from the environment and foreign schemes. Each test
// runs in a network namespace of its own, so a host name whose pinning broke
// fails to resolve instead of reaching the real name server.
#include "passport_http/passport_http.h"
#include "passport_http/request_parts.h"
#include "passport_http/url_target.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "isolated_network.h"
#include "local_http_server.h"
#include "test_ca.h"
#include "test_support.h"

namespace orvyn::passport_http {
namespace {

using namespace std::chrono_literals;
using testing::FullBacklogListener;
using testing::http_reply;
using testing::IsolatedNetwork;
using testing::LocalHttpServer;
using testing::LogRecorder;
using testing::ReceivedRequest;
using testing::Reply;
using testing::TempDir;

constexpr const char* kApiHost = "api.example.test";

/// Sets environment variables for the test's duration.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, std::string>> vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name, value.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        setenv(name.c_str(), old->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

Reply answer_ok(const ReceivedRequest&) {
  return http_reply(200, "hello");
}

class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(net_.ready()) << "needs a network namespace of its own (root or user "
                                 "namespaces): "
                              << net_.error();
    testing::write_file(ca_file(), ca_.cert_pem());
    app_ = testing::make_app(dir_.path());
    RelayOptions& o = app_->states().manage<RelayOptions>();
    o.ca_file = ca_file();
    o.connect_timeout = 2s;
    o.total_timeout = 3s;
    register_commands(commands_);
  }

  [[nodiscard]] std::filesystem::path ca_file() const { return dir_ / "test-ca.pem"; }
  RelayOptions& options() { return *app_->state<RelayOptions>(); }

  Result<Json> relay(Json args) {
    return testing::call(*app_, commands_, "passport_http", std::move(args));
  }
  Result<Json> get(const std::string& url, Json extra = Json::object()) {
    Json args = {{"url", url}, {"method", "GET"}, {"headers", Json::object()}};
    for (auto& [k, v] : extra.items()) {
      args[k] = v;
    }
    return relay(std::move(args));
  }

  IsolatedNetwork net_;  // first: entered before anything starts a thread, left last
  testing::TestCa ca_;
  TempDir dir_;
  std::unique_ptr<shell::HeadlessApp> app_;
  Dispatcher commands_;
};

TEST_F(Relay, PlainHttpAnswersStatusThenBody) {
  LocalHttpServer server("127.0.0.1",
                         [](const ReceivedRequest&) { return http_reply(200, "{\"ok\":true}"); });
  ASSERT_TRUE(server.listening()) << server.error();
  auto r = get(server.base_url() + "/api/v1/user?id=7");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"status":200,"body":"{\"ok\":true}"})");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].target, "/api/v1/user?id=7");
}

TEST_F(Relay, NonSuccessStatusIsAnAnswerNotAnError) {
  LocalHttpServer server("127.0.0.1",
                         [](const ReceivedRequest&) { return http_reply(500, "服务器错误"); });
  auto r = get(server.base_url() + "/x");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["status"], 500);
  EXPECT_EQ((*r)["body"], "服务器错误");
}

TEST_F(Relay, HeadersGoOutInTheCallersOrderWithAcceptOnlyWhenMissing) {
  LocalHttpServer server("127.0.0.1", answer_ok);
  Json headers = Json::object();
  headers["X-Second"] = "2";
  headers["Authorization"] = "Bearer t0k";
  headers["X-First"] = "1";
  auto r = relay({{"url", server.base_url() + "/"}, {"method", "GET"}, {"headers", headers}});
  ASSERT_TRUE(r.ok()) << r.error();

  Json with_accept = Json::object();
  with_accept["accept"] = "application/json";
  r = relay({{"url", server.base_url() + "/"}, {"method", "GET"}, {"headers", with_accept}});
  ASSERT_TRUE(r.ok()) << r.error();

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header_names(),
            (std::vector<std::string>{"Host", "X-Second", "Authorization", "X-First", "Accept"}));
  EXPECT_EQ(reqs[0].header("Accept"), "*/*");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer t0k");
  EXPECT_EQ(reqs[1].header_names(), (std::vector<std::string>{"Host", "accept"}));
  EXPECT_EQ(reqs[1].header("Accept"), "application/json");
}

TEST_F(Relay, BodyGoesOutWithItsLengthAndNothingTheCallerDidNotAskFor) {
  LocalHttpServer server("127.0.0.1", answer_ok);
  std::string big(2 << 20, 'x');  // large enough that a client might ask for "100-continue"
  for (const std::string& body : {std::string(R"({"email":"a@b.c"})"), big}) {
    auto r = relay({{"url", server.base_url() + "/login"},
                    {"method", "POST"},
                    {"headers", Json::object()},
                    {"body", body}});
    ASSERT_TRUE(r.ok()) << r.error();
  }
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, R"({"email":"a@b.c"})");
  EXPECT_EQ(reqs[0].header("Content-Length"), "17");
  EXPECT_EQ(reqs[1].body, big);
  for (const auto& req : reqs) {
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.header_names(), (std::vector<std::string>{"Host", "Accept", "Content-Length"}));
  }
}

TEST_F(Relay, CallersContentTypeIsKept) {
  LocalHttpServer server("127.0.0.1", answer_ok);
  auto r = relay({{"url", server.base_url() + "/"},
                  {"method", "PUT"},
                  {"headers", {{"Content-Type", "application/json"}}},
                  {"body", "{}"}});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Content-Type"), "application/json");
  EXPECT_EQ(server.requests()[0].method, "PUT");
}

TEST_F(Relay, PostWithoutBodyAnnouncesEmptyContent) {
  LocalHttpServer server("127.0.0.1", answer_ok);
  auto r = relay(
      {{"url", server.base_url() + "/logout"}, {"method", "POST"}, {"headers", Json::object()}});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Content-Length"), "0");
  EXPECT_EQ(server.requests()[0].body, "");
}

TEST_F(Relay, MethodTokensGoOutAsSpelt) {
  LocalHttpServer server("127.0.0.1", answer_ok);
  for (const char* m : {"get", "DELETE", "M-SEARCH", "Patch"}) {
    auto r = relay({{"url", server.base_url() + "/"}, {"method", m}, {"headers", Json::object()}});
    ASSERT_TRUE(r.ok()) << m << ": " << r.error();
  }
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].method, "get");
  EXPECT_EQ(reqs[1].method, "DELETE");
  EXPECT_EQ(reqs[2].method, "M-SEARCH");
  EXPECT_EQ(reqs[3].method, "Patch");
}

TEST_F(Relay, HeadReturnsStatusWithoutWaitingForABody) {
  LocalHttpServer server("127.0.0.1", [](const ReceivedRequest&) {
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", true};
  });
  auto r =
      relay({{"url", server.base_url() + "/"}, {"method", "HEAD"}, {"headers", Json::object()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"status":200,"body":""})");
  EXPECT_EQ(server.requests()[0].method, "HEAD");
}

TEST_F(Relay, InvalidMethodIsRefusedBeforeAnyConnection) {
  LocalHttpServer server("127.0.0.1", answer_ok);
  for (const char* m : {"", "GE T", "GET\r\nX-Evil: 1"}) {
    auto r = relay({{"url", server.base_url() + "/"}, {"method", m}, {"headers", Json::object()}});
    ASSERT_FALSE(r.ok()) << m;
    EXPECT_EQ(r.error(), "invalid_method: invalid HTTP method");
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(Relay, BadHeaderFailsAsConnectFailedWithoutSendingOrLoggingTheValue) {
  LogRecorder logs;
  LocalHttpServer server("127.0.0.1", answer_ok);
  auto r = relay({{"url", server.base_url() + "/"},
                  {"method", "GET"},
                  {"headers", {{"Authorization", "Bearer s3cret\r\nX-Injected: 1"}}}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "connect_failed: invalid HTTP header value for \"Authorization\"");
  EXPECT_TRUE(logs.contains(log::Level::Warn, log::kPassportHttp,
                            "passport_http connect failed: invalid HTTP header value for "
                            "\"Authorization\""));
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(Relay, RedirectIsReturnedNotFollowed) {
  LocalHttpServer target("127.0.0.1", answer_ok);
  LocalHttpServer server("127.0.0.1", [&](const ReceivedRequest&) {
    return http_reply(302, "moved", {"Location: " + target.base_url() + "/next"});
  });
  auto r = get(server.base_url() + "/old");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"status":302,"body":"moved"})");
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(target.connections(), 0);
}

TEST_F(Relay, InvalidUtf8InTheBodyBecomesReplacementCharacters) {
  LocalHttpServer server("127.0.0.1", [](const ReceivedRequest&) {
    return http_reply(200, "ok \xFF\xC3( \xE4\xB8\xAD\xE6\x96\x87 \xE4\xB8");
  });
  auto r = get(server.base_url() + "/");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["body"], "ok \uFFFD\uFFFD( 中文 \uFFFD");
}

TEST_F(Relay, HttpsPinnedToAnAddressKeepsTheHostNameForSniAndHost) {
  LogRecorder logs;
  LocalHttpServer server("127.0.0.1", answer_ok, ca_.issue({"DNS:api.example.test"}));
  ASSERT_TRUE(server.listening()) << server.error();
  std::string authority = std::string(kApiHost) + ":" + std::to_string(server.port());
  auto r =
      get("https://" + authority + "/api/v1/guest/comm/config", {{"resolveIp", " 127.0.0.1 "}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"status":200,"body":"hello"})");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].sni, kApiHost);
  EXPECT_EQ(server.requests()[0].header("Host"), authority);
  EXPECT_TRUE(logs.contains(log::Level::Info, log::kPassportHttp,
                            "passport_http resolve " + authority + " -> 127.0.0.1"));
}

TEST_F(Relay, CertificateForAnotherNameFails) {
  LogRecorder logs;
  LocalHttpServer server("127.0.0.1", answer_ok, ca_.issue({"DNS:other.example.test"}));
  auto r = get("https://api.example.test:" + std::to_string(server.port()) + "/",
               {{"resolveIp", "127.0.0.1"}});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("connect_failed: ")) << r.error();
  EXPECT_EQ(server.connections(), 1);  // it reached the server; the handshake failed
  EXPECT_TRUE(server.requests().empty());
  bool warned = false;
  for (const auto& rec : logs.records()) {
    warned = warned || (rec.level == log::Level::Warn && rec.target == log::kPassportHttp &&
                        rec.message.starts_with("passport_http connect failed: "));
  }
  EXPECT_TRUE(warned);
}

TEST_F(Relay, ProgramDefaultsTrustOnlyTheSystemStore) {
  EXPECT_EQ(RelayOptions{}.connect_timeout, 10s);
  EXPECT_EQ(RelayOptions{}.total_timeout, 20s);
  EXPECT_EQ(RelayOptions{}.ca_file, std::nullopt);
  options() = RelayOptions{};
  LocalHttpServer server("127.0.0.1", answer_ok, ca_.issue({"DNS:api.example.test"}));
  auto r = get("https://api.example.test:" + std::to_string(server.port()) + "/",
               {{"resolveIp", "127.0.0.1"}});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("connect_failed: ")) << r.error();
  EXPECT_EQ(server.connections(), 1);  // it reached the server; the handshake failed
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Relay, Ipv6ResolveIpWorks) {
  LogRecorder logs;
  LocalHttpServer server("::1", answer_ok, ca_.issue({"DNS:api.example.test"}));
  ASSERT_TRUE(server.listening()) << "needs IPv6 loopback (::1): " << server.error();
  std::string authority = std::string(kApiHost) + ":" + std::to_string(server.port());
  auto r = get("https://" + authority + "/", {{"resolveIp", "0:0:0:0:0:0:0:1"}});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].sni, kApiHost);
  EXPECT_EQ(server.requests()[0].header("Host"), authority);
  EXPECT_TRUE(logs.contains(log::Level::Info, log::kPassportHttp,
                            "passport_http resolve " + authority + " -> ::1"));
}

TEST_F(Relay, PinningHoldsWhateverTheUrlsHostLooksLike) {
  LocalHttpServer server("127.0.0.1", answer_ok);
  std::string port = std::to_string(server.port());
  struct Case {
    std::string host;
    std::string host_header;
  };
  for (const Case& c : {Case{"API.Example.TEST", "API.Example.TEST"},
                        Case{"api.example.test.", "api.example.test."},
                        Case{"192.0.2.1", "192.0.2.1"}, Case{"[2001:db8::1]", "[2001:db8::1]"}}) {
    auto r = get("http://" + c.host + ":" + port + "/", {{"resolveIp", "127.0.0.1"}});
    ASSERT_TRUE(r.ok()) << c.host << ": " << r.error();
    EXPECT_EQ(server.requests().back().header("Host"), c.host_header + ":" + port);
  }
}

TEST_F(Relay, Ipv6LiteralUrlWorks) {
  LocalHttpServer server("::1", answer_ok);
  ASSERT_TRUE(server.listening()) << "needs IPv6 loopback (::1): " << server.error();
  auto r = get(server.base_url() + "/");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["status"], 200);
}

TEST_F(Relay, BlankOrNullResolveIpBehavesAsNone) {
  LogRecorder logs;
  LocalHttpServer server("127.0.0.1", answer_ok);
  for (const Json& blank : {Json(" \t "), Json(""), Json(nullptr)}) {
    auto r = get(server.base_url() + "/", {{"resolveIp", blank}});
    ASSERT_TRUE(r.ok()) << r.error();
  }
  EXPECT_EQ(server.requests().size(), 3u);
  for (const auto& rec : logs.records()) {
    EXPECT_FALSE(rec.message.starts_with("passport_http resolve")) << rec.message;
  }
}

TEST_F(Relay, ResolveIpThatIsNoAddressFailsBeforeConnecting) {
  LocalHttpServer server("127.0.0.1", answer_ok);
  auto r = get(server.base_url() + "/", {{"resolveIp", "  localhost "}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "connect_failed: invalid resolve_ip localhost: invalid IP address syntax");
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(Relay, HttpsWithoutPortIsPinnedToPort443) {
  // The test's own network namespace has port 443 free.
  LocalHttpServer server("127.0.0.1", answer_ok, ca_.issue({"DNS:api.example.test"}), 443);
  ASSERT_TRUE(server.listening()) << server.error();
  auto r = get("https://api.example.test/api/v1/x", {{"resolveIp", "127.0.0.1"}});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Host"), "api.example.test");
}

TEST_F(Relay, ServerThatNeverAnswersFailsAtTheTotalLimit) {
  LogRecorder logs;
  options().total_timeout = 800ms;
  LocalHttpServer server("127.0.0.1", [](const ReceivedRequest&) { return Reply{"", true}; });
  auto start = std::chrono::steady_clock::now();
  auto r = get(server.base_url() + "/");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("connect_failed: ")) << r.error();
  EXPECT_FALSE(r.error().starts_with("connect_failed: read body: ")) << r.error();
  EXPECT_NE(r.error().find("timed out"), std::string::npos) << r.error();
  EXPECT_GE(took, 750ms);
  EXPECT_EQ(server.requests().size(), 1u);
  bool warned = false;
  for (const auto& rec : logs.records()) {
    warned =
        warned || (rec.level == log::Level::Warn &&
                   rec.message == "passport_http connect failed: " +
                                      r.error().substr(std::string("connect_failed: ").size()));
  }
  EXPECT_TRUE(warned);
}

TEST_F(Relay, BodyThatStallsFailsWhileReadingIt) {
  options().total_timeout = 800ms;
  LocalHttpServer server("127.0.0.1", [](const ReceivedRequest&) {
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", true};
  });
  auto r = get(server.base_url() + "/");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("connect_failed: read body: ")) << r.error();
}

TEST_F(Relay, ABodyPastTheLimitIsRefusedInsteadOfFillingMemory) {
  options().max_body_bytes = 1000;
  for (std::size_t size : {std::size_t{1000}, std::size_t{1001}}) {
    LocalHttpServer server("127.0.0.1", [size](const ReceivedRequest&) {
      return http_reply(200, std::string(size, 'x'));
    });
    auto r = get(server.base_url() + "/");
    if (size == 1000) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ((*r)["body"].get<std::string>().size(), 1000U);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "connect_failed: read body: response body larger than 1000 bytes");
    }
  }
  // The program's own limit: a mirror that sends far more than any configuration.
  options().max_body_bytes = kMaxBodyBytes;
  options().total_timeout = 10s;
  LocalHttpServer flood("127.0.0.1", [](const ReceivedRequest&) {
    return http_reply(200, std::string(kMaxBodyBytes + 1024 * 1024, 'x'));
  });
  auto r = get(flood.base_url() + "/");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "connect_failed: read body: response body larger than 8 MiB");
}

TEST_F(Relay, ConnectLimitAppliesWhenNoHandshakeCompletes) {
  options().connect_timeout = 300ms;
  options().total_timeout = 10s;
  FullBacklogListener full;
  ASSERT_TRUE(full.ready());
  auto start = std::chrono::steady_clock::now();
  auto r = get("http://127.0.0.1:" + std::to_string(full.port()) + "/");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("connect_failed: ")) << r.error();
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 5s);  // well before the total limit
}

TEST_F(Relay, OverlappingCallsDoNotWaitForEachOther) {
  options().total_timeout = 1500ms;
  LocalHttpServer silent("127.0.0.1", [](const ReceivedRequest&) { return Reply{"", true}; });
  LocalHttpServer quick("127.0.0.1", answer_ok);
  std::vector<std::string> order;
  Json slow_args = {
      {"url", silent.base_url() + "/"}, {"method", "GET"}, {"headers", Json::object()}};
  Json quick_args = {
      {"url", quick.base_url() + "/"}, {"method", "GET"}, {"headers", Json::object()}};
  commands_.dispatch(*app_, "passport_http", slow_args,
                     [&](Result<Json>) { order.push_back("slow"); });
  commands_.dispatch(*app_, "passport_http", quick_args,
                     [&](Result<Json> r) { order.push_back(r.ok() ? "quick" : "quick failed"); });
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (order.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    app_->queue().run_one(50ms);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"quick", "slow"}));
}

TEST_F(Relay, ProxyEnvironmentVariablesAreIgnored) {
  LocalHttpServer proxy("127.0.0.1",
                        [](const ReceivedRequest&) { return http_reply(200, "via proxy"); });
  std::string proxy_url = proxy.base_url();
  ScopedEnv env({{"http_proxy", proxy_url},
                 {"HTTP_PROXY", proxy_url},
                 {"https_proxy", proxy_url},
                 {"HTTPS_PROXY", proxy_url},
                 {"all_proxy", proxy_url},
                 {"ALL_PROXY", proxy_url},
                 {"no_proxy", ""},
                 {"NO_PROXY", ""}});
  LocalHttpServer plain("127.0.0.1", answer_ok);
  LocalHttpServer secure("127.0.0.1", answer_ok, ca_.issue({"DNS:api.example.test"}));
  auto r1 = get(plain.base_url() + "/");
  auto r2 = get("https://api.example.test:" + std::to_string(secure.port()) + "/",
                {{"resolveIp", "127.0.0.1"}});
  ASSERT_TRUE(r1.ok()) << r1.error();
  ASSERT_TRUE(r2.ok()) << r2.error();
  EXPECT_EQ((*r1)["body"], "hello");
  EXPECT_EQ((*r2)["body"], "hello");
  EXPECT_EQ(proxy.connections(), 0);
}

TEST_F(Relay, OnlyHttpAndHttpsAreSpoken) {
  LocalHttpServer listener("127.0.0.1", answer_ok);
  std::string at = "127.0.0.1:" + std::to_string(listener.port());
  for (const std::string& url :
       {"ftp://" + at + "/", "dict://" + at + "/d:x", "gopher://" + at + "/",
        "telnet://" + at + "/", "ws://" + at + "/", "smtp://" + at + "/", "ldap://" + at + "/"}) {
    auto r = get(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_TRUE(r.error().starts_with("connect_failed: ")) << url << ": " << r.error();
  }
  EXPECT_EQ(listener.connections(), 0);
}

TEST_F(Relay, FileUrlsAreRefused) {
  testing::write_file(dir_ / "secret.txt", "top secret");
  for (const std::string& url : {"file://" + (dir_ / "secret.txt").string(),
                                 "file://localhost" + (dir_ / "secret.txt").string(),
                                 "FILE://" + (dir_ / "secret.txt").string()}) {
    auto r = get(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error(), "invalid_url: missing host") << url;
  }
}

TEST_F(Relay, ArgumentErrorsUseTheShellsTexts) {
  auto r = relay({{"method", "GET"}, {"headers", Json::object()}});
  EXPECT_EQ(r.error(), "command passport_http missing required key url");
  r = relay({{"url", "http://127.0.0.1:9/"}, {"method", "GET"}, {"headers", {{"X", 1}}}});
  EXPECT_EQ(r.error(),
            "invalid args `headers` for command `passport_http`: invalid type: integer `1`, "
            "expected a string");
  r = relay({{"url", "http://127.0.0.1:9/"},
             {"method", "GET"},
             {"headers", Json::object()},
             {"resolveIp", 7}});
  EXPECT_TRUE(r.error().starts_with("invalid args `resolveIp` for command `passport_http`: "))
      << r.error();
}

TEST_F(Relay, NulBytesInTheUrlOrThePinnedAddressAreRefusedNotCutOff) {
  LocalHttpServer server("127.0.0.1", answer_ok);
  const std::string url = server.base_url() + "/";
  auto r = get(url + std::string("\0@elsewhere", 11));
  EXPECT_EQ(r.error(), "invalid args `url` for command `passport_http`: invalid value: string \"" +
                           url + "\\0@elsewhere\", expected a string without NUL bytes");
  r = get(url, {{"resolveIp", std::string("127.0.0.1\0x", 11)}});
  EXPECT_EQ(r.error(),
            "invalid args `resolveIp` for command `passport_http`: invalid value: string "
            "\"127.0.0.1\\0x\", expected a string without NUL bytes");
  // The same checks below the command: the parsers take C strings.
  EXPECT_FALSE(parse_url_target(url + std::string("\0x", 2)).ok());
  EXPECT_FALSE(parse_ip(std::string("127.0.0.1\0x", 11)).ok());
  EXPECT_EQ(server.connections(), 0);
}

}  // namespace
}  // namespace orvyn::passport_http
