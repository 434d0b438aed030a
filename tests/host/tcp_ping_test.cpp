// The TCP probe against listeners on loopback (IPv4 and IPv6), a closed port,
// a listener whose accept queue is full, and a host name that cannot be
// resolved inside a network namespace of the test's own.
#include "latency/tcp_ping.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "isolated_network.h"
#include "lib/sys_error.h"
#include "local_http_server.h"
#include "test_support.h"

namespace orvyn::latency {
namespace {

using namespace std::chrono_literals;
using testing::FullBacklogListener;
using testing::http_reply;
using testing::LocalHttpServer;
using testing::ReceivedRequest;

/// How the line tests classify a failure text.
bool classifies_as_timeout(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text.find("timed out") != std::string::npos || text.find("timeout") != std::string::npos;
}

/// A loopback port that is bound but not listening: connecting to it is refused.
class ClosedPort {
 public:
  explicit ClosedPort(const std::string& address) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~ClosedPort() { ::close(fd_); }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class TcpPing : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = testing::make_app(dir_.path());
    register_commands(commands_);
  }
  Result<Json> ping(Json args) {
    return testing::call(*app_, commands_, "tcp_ping", std::move(args));
  }

  testing::TempDir dir_;
  std::unique_ptr<shell::HeadlessApp> app_;
  Dispatcher commands_;
};

TEST(TcpPingLimits, ZeroIsRaisedToOneMillisecond) {
  EXPECT_EQ(effective_timeout(0), 1ms);
  EXPECT_EQ(effective_timeout(1), 1ms);
  EXPECT_EQ(effective_timeout(5000), 5000ms);
  // The largest value still gives a deadline that does not overflow the clock.
  auto huge = effective_timeout(UINT64_MAX);
  EXPECT_GT(huge, std::chrono::hours(24 * 365));
  EXPECT_GT(std::chrono::steady_clock::now() + huge, std::chrono::steady_clock::now());
}

TEST(TcpPingLimits, ElapsedTimeIsTruncatedToWholeMilliseconds) {
  EXPECT_EQ(whole_milliseconds(999us), 0u);
  EXPECT_EQ(whole_milliseconds(1999us), 1u);
  EXPECT_EQ(whole_milliseconds(2s + 5ms + 900us), 2005u);
}

TEST_F(TcpPing, OpenPortGivesWholeMilliseconds) {
  struct Case {
    const char* listen;
    const char* host;
  };
  for (const Case& c : {Case{"127.0.0.1", "127.0.0.1"}, Case{"::1", "::1"}, Case{"::1", "[::1]"}}) {
    LocalHttpServer server(c.listen, [](const ReceivedRequest&) { return http_reply(200, ""); });
    ASSERT_TRUE(server.listening()) << c.listen << ": " << server.error();
    auto r = ping({{"host", c.host}, {"port", server.port()}, {"timeoutMs", 2000}});
    ASSERT_TRUE(r.ok()) << c.host << ": " << r.error();
    ASSERT_TRUE(r->is_number_unsigned()) << r->dump();
    EXPECT_LT(r->get<std::uint64_t>(), 2000u);
  }
}

TEST_F(TcpPing, ClosedPortGivesTheSystemsRefusedText) {
  ClosedPort closed("127.0.0.1");
  auto r = ping({{"host", "127.0.0.1"}, {"port", closed.port()}, {"timeoutMs", 2000}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), errno_text(ECONNREFUSED));
  EXPECT_FALSE(classifies_as_timeout(r.error()));
}

TEST_F(TcpPing, UnansweredHandshakeTimesOutAfterTheLimit) {
  FullBacklogListener full;
  ASSERT_TRUE(full.ready());
  auto start = std::chrono::steady_clock::now();
  auto r = ping({{"host", "127.0.0.1"}, {"port", full.port()}, {"timeoutMs", 300}});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), errno_text(ETIMEDOUT));
  EXPECT_TRUE(classifies_as_timeout(r.error()));
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 3s);
}

TEST_F(TcpPing, ZeroTimeoutUsesOneMillisecondInsteadOfNoLimit) {
  FullBacklogListener full;
  ASSERT_TRUE(full.ready());
  auto start = std::chrono::steady_clock::now();
  auto r = ping({{"host", "127.0.0.1"}, {"port", full.port()}, {"timeoutMs", 0}});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), errno_text(ETIMEDOUT));
  EXPECT_LT(took, 1s);  // without a limit the kernel would keep retrying for minutes

  // Against an open port a 0 limit is still a valid probe: a number or a timeout, nothing else.
  LocalHttpServer server("127.0.0.1", [](const ReceivedRequest&) { return http_reply(200, ""); });
  r = ping({{"host", "127.0.0.1"}, {"port", server.port()}, {"timeoutMs", 0}});
  EXPECT_TRUE(r.ok() || r.error() == errno_text(ETIMEDOUT)) << r.error();
}

TEST(TcpPingResolve, UnresolvableHostFailsWithTheResolversText) {
  // With no interface but loopback, the lookup cannot reach any name server.
  testing::IsolatedNetwork net;
  ASSERT_TRUE(net.ready()) << "needs a network namespace of its own (root or user namespaces): "
                           << net.error();
  auto r = tcp_ping_blocking("orvyn-no-such-host.invalid", 443, 1000);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("resolve failed: ")) << r.error();
  EXPECT_GT(r.error().size(), std::string("resolve failed: ").size());
}

TEST_F(TcpPing, ArgumentsAreCheckedByTheShell) {
  auto r = ping({{"host", "127.0.0.1"}, {"port", 70000}, {"timeoutMs", 100}});
  EXPECT_EQ(
      r.error(),
      "invalid args `port` for command `tcp_ping`: invalid value: integer `70000`, expected u16");
  r = ping({{"port", 80}, {"timeoutMs", 100}});
  EXPECT_EQ(r.error(), "command tcp_ping missing required key host");
  r = ping({{"host", "127.0.0.1"}, {"port", 80}, {"timeoutMs", -1}});
  EXPECT_EQ(
      r.error(),
      "invalid args `timeoutMs` for command `tcp_ping`: invalid value: integer `-1`, expected "
      "u64");
  // The resolver would see only "127.0.0.1" and probe that.
  r = ping({{"host", std::string("127.0.0.1\0.evil", 15)}, {"port", 80}, {"timeoutMs", 100}});
  EXPECT_EQ(r.error(),
            "invalid args `host` for command `tcp_ping`: invalid value: string "
            "\"127.0.0.1\\0.evil\", expected a string without NUL bytes");
  EXPECT_FALSE(tcp_ping_blocking(std::string("127.0.0.1\0.evil", 15), 80, 100).ok());
}

}  // namespace
}  // namespace orvyn::latency
