// Waiting for loopback ports, on free ports the system hands out (the engine's fixed ports are
// tested with the supervisor, under their lock).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "singbox/ports.h"
#include "singbox_support.h"

namespace orvyn::singbox {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::LogRecorder;

// A listening socket on 127.0.0.1; port 0 takes a free one.
class Listener {
 public:
  explicit Listener(std::uint16_t port = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 1) == 0;
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { close(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  void close() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::uint16_t port_ = 0;
};

TEST(SingboxPorts, FreePortsPassAtOnce) {
  FakeClock clock;
  Listener a;
  Listener b;
  std::vector<std::uint16_t> ports{a.port(), b.port()};
  a.close();
  b.close();
  EXPECT_TRUE(wait_for_ports_released(clock, ports).ok());
  EXPECT_EQ(clock.elapsed(), 0ms);
}

TEST(SingboxPorts, APortHeldForOneSecondOnlyDelays) {
  FakeClock clock;
  Listener held;
  ASSERT_TRUE(held.ok());
  clock.on_sleep([&](std::chrono::milliseconds t) {
    if (t >= 1s) {
      held.close();
    }
  });
  std::vector<std::uint16_t> ports{held.port()};
  auto r = wait_for_ports_released(clock, ports);
  EXPECT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(clock.elapsed(), 1000ms);
  for (auto s : clock.sleeps()) {
    EXPECT_EQ(s, 200ms);
  }
}

TEST(SingboxPorts, APortHeldPastTheBudgetFailsNamingIt) {
  FakeClock clock;
  LogRecorder logs;
  Listener free_one;
  Listener held;
  std::vector<std::uint16_t> ports{free_one.port(), held.port()};
  free_one.close();
  auto r = wait_for_ports_released(clock, ports);
  ASSERT_FALSE(r.ok());
  const auto p = std::to_string(held.port());
  EXPECT_EQ(r.error(), "端口 127.0.0.1:" + p + " 仍被占用（Address already in use），请稍后重试");
  EXPECT_TRUE(logs.contains(
      log::Level::Warn, log::kSingbox,
      "wait_for_local_ports_released: 127.0.0.1:" + p + " still occupied: Address already in use"));
  EXPECT_EQ(clock.elapsed(), 5000ms);
}

TEST(SingboxPorts, TheBudgetIsSharedAcrossPorts) {
  FakeClock clock;
  Listener first;
  Listener second;
  clock.on_sleep([&](std::chrono::milliseconds t) {
    if (t >= 4800ms) {
      first.close();  // the first port takes 4.8 s to free
    }
  });
  std::vector<std::uint16_t> ports{first.port(), second.port()};
  auto r = wait_for_ports_released(clock, ports);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find(":" + std::to_string(second.port()) + " "), std::string::npos)
      << r.error();
  EXPECT_EQ(clock.elapsed(), 5000ms);  // the second port got only the rest, not 5 s of its own
}

}  // namespace
}  // namespace orvyn::singbox
