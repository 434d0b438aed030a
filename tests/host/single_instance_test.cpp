#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <future>
#include <thread>

#include "test_support.h"

namespace orvyn::shell {
namespace {

using orvyn::testing::TempDir;

TEST(SingleInstance, LaterLaunchForwardsItsArgumentsToThePrimary) {
  TempDir dir;
  auto primary = SingleInstance::acquire(dir.path(), "ORVYNJS", {{"orvynjs"}, "/"});
  ASSERT_EQ(primary.role(), SingleInstance::Role::Primary);
  ASSERT_GE(primary.listen_fd(), 0);

  std::promise<std::optional<LaunchRequest>> served;
  std::thread server([&] {
    pollfd p{primary.listen_fd(), POLLIN, 0};
    poll(&p, 1, 5000);
    int fd = accept4(primary.listen_fd(), nullptr, nullptr, SOCK_CLOEXEC);
    served.set_value(serve_launch_connection(fd, std::chrono::seconds(2)));
  });
  auto second = SingleInstance::acquire(dir.path(), "ORVYNJS",
                                        {{"orvynjs", "--minimized", "中文 \"x\""}, "/home/u"});
  server.join();
  EXPECT_EQ(second.role(), SingleInstance::Role::Forwarded);
  auto request = served.get_future().get();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->argv, (std::vector<std::string>{"orvynjs", "--minimized", "中文 \"x\""}));
  EXPECT_EQ(request->cwd, "/home/u");
}

TEST(SingleInstance, ReleasedLockLetsTheNextLaunchTakeOver) {
  TempDir dir;
  { auto first = SingleInstance::acquire(dir.path(), "ORVYNJS", {{"a"}, "/"}); }
  auto next = SingleInstance::acquire(dir.path(), "ORVYNJS", {{"b"}, "/"});
  EXPECT_EQ(next.role(), SingleInstance::Role::Primary);
}

TEST(SingleInstance, UnreachablePrimaryLeavesTheLaunchStandalone) {
  TempDir dir;
  auto primary = SingleInstance::acquire(dir.path(), "ORVYNJS", {{"a"}, "/"});
  ASSERT_EQ(primary.role(), SingleInstance::Role::Primary);
  std::filesystem::remove(dir / "ORVYNJS.sock");  // nobody answers
  auto other =
      SingleInstance::acquire(dir.path(), "ORVYNJS", {{"b"}, "/"}, std::chrono::milliseconds(200));
  EXPECT_EQ(other.role(), SingleInstance::Role::Standalone);
}

TEST(SingleInstance, LaunchLinesRoundTripAndBadLinesAreRefused) {
  LaunchRequest r{{"x", "\xff"}, "/tmp"};
  auto decoded = decode_launch(encode_launch(r));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->argv[1], "\xEF\xBF\xBD");
  for (const char* bad : {"", "{", "[]", R"({"argv":"x"})", R"({"argv":[1]})"}) {
    EXPECT_FALSE(decode_launch(bad)) << bad;
  }
}

}  // namespace
}  // namespace orvyn::shell
