// The supervisor against small fake engine programs. Every start checks the engine's fixed
// loopback ports, so these tests hold the "engine_ports" lock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "lib/text.h"
#include "singbox/commands.h"
#include "singbox/state.h"
#include "singbox_support.h"

namespace orvyn::singbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::call;
using testing::eventually;
using testing::FakeClock;
using testing::LogRecorder;
using testing::make_app;
using testing::read_file;
using testing::scoped_pkill;
using testing::TempDir;
using testing::write_file;
using testing::write_script;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "tools");
    shell::HeadlessOptions o;
    o.tools = shell::ToolPaths::system_defaults().with(shell::Tool::Pkill,
                                                       scoped_pkill(dir_ / "tools").string());
    o.clock = &clock_;  // the 800 ms pause passes at once
    o.sidecar_dir = dir_ / "bin";
    testing::fake_engine(dir_ / "bin");
    app_ = make_app(dir_.path(), std::move(o));
    app_->states().manage<SingboxState>();
    register_commands(d_);
  }
  void TearDown() override {
    (void)call(*app_, d_, "stop_singbox");  // no engine outlives its test
  }

  Result<Json> start(const std::string& config) {
    auto w = call(*app_, d_, "write_singbox_config", {{"configJson", config}});
    if (!w) {
      return w;
    }
    return call(*app_, d_, "start_singbox", {{"tunMode", false}});
  }
  Json status() { return *call(*app_, d_, "singbox_status"); }
  std::vector<std::string> engine_pids() {
    std::vector<std::string> out;
    std::string text = read_file(dir_ / "data/engine.pids");
    size_t start = 0;
    for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
      out.push_back(text.substr(start, nl - start));
      start = nl + 1;
    }
    return out;
  }
  bool not_running() { return !status()["running"].get<bool>(); }

  TempDir dir_;
  FakeClock clock_;
  std::unique_ptr<shell::HeadlessApp> app_;
  Dispatcher d_;
  LogRecorder logs_;
};

TEST_F(EngineTest, StartsWithTheExactArgumentsLogsItsLinesAndStopsCleanly) {
  auto r = start(
      "echo hello; echo; echo '   '; printf 'crlf\\r\\n'; echo 'warn line' >&2; echo '' >&2\n"
      "exec sleep 30\n");
  ASSERT_TRUE(r.ok()) << r.error();
  const auto data = dir_ / "data";
  // The fake engine writes its process id after its arguments.
  ASSERT_TRUE(eventually([&] { return !engine_pids().empty(); }));
  EXPECT_EQ(read_file(data / "engine.args"),
            "run\n-c\n" + (data / "config.json").string() + "\n-D\n" + data.string() + "\n");

  auto s = status();
  ASSERT_TRUE(s["running"].get<bool>());
  const auto pid = s["pid"].get<std::uint32_t>();
  EXPECT_EQ(engine_pids(), (std::vector<std::string>{std::to_string(pid)}));
  EXPECT_TRUE(s["lastError"].is_null());
  EXPECT_TRUE(logs_.contains(log::Level::Info, log::kSingbox,
                             "sing-box started pid=" + std::to_string(pid)));
  EXPECT_TRUE(eventually(
      [&] { return logs_.contains(log::Level::Warn, log::kSingbox, "[sing-box] warn line"); }));
  EXPECT_TRUE(logs_.contains(log::Level::Info, log::kSingbox, "[sing-box] hello"));
  EXPECT_TRUE(logs_.contains(log::Level::Info, log::kSingbox, "[sing-box] crlf"));
  for (const auto& rec : logs_.records()) {
    EXPECT_NE(trim(rec.message), "[sing-box]") << "a blank line was logged";
  }

  ASSERT_TRUE(call(*app_, d_, "stop_singbox").ok());
  EXPECT_TRUE(not_running());
  EXPECT_TRUE(eventually([&] {
    return logs_.contains(log::Level::Warn, log::kSingbox, "sing-box exited code=None");
  }));
  EXPECT_TRUE(status()["lastError"].is_null());  // a stop is no failure
  EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}

TEST_F(EngineTest, AnEngineThatExitsWithOneIsReportedAndASuccessfulStartClearsIt) {
  ASSERT_TRUE(start("echo 'FATAL[0000] decode config' >&2; exit 1\n").ok());
  ASSERT_TRUE(eventually([&] { return not_running(); }));
  ASSERT_TRUE(eventually([&] { return !status()["lastError"].is_null(); }));
  EXPECT_EQ(status()["lastError"], "sing-box 异常退出 code=Some(1)");
  EXPECT_TRUE(status()["pid"].is_null());

  ASSERT_TRUE(start("exec sleep 30\n").ok());
  EXPECT_TRUE(status()["running"].get<bool>());
  EXPECT_TRUE(status()["lastError"].is_null());
}

TEST_F(EngineTest, APermissionLineInAnyCaseWinsOverTheExitHint) {
  ASSERT_TRUE(start("echo 'listen tcp: bind: PERMISSION Denied' >&2; exit 1\n").ok());
  ASSERT_TRUE(eventually([&] {
    return logs_.contains(log::Level::Warn, log::kSingbox, "sing-box exited code=Some(1)");
  }));
  EXPECT_TRUE(not_running());
  EXPECT_EQ(status()["lastError"], "sing-box TUN/权限失败: listen tcp: bind: PERMISSION Denied");
}

TEST_F(EngineTest, ARestartRecordsOnlyTheNewEngine) {
  ASSERT_TRUE(start("exec sleep 30\n").ok());
  const auto first = status()["pid"].get<std::uint32_t>();
  ASSERT_TRUE(call(*app_, d_, "start_singbox", {{"tunMode", false}}).ok());
  const auto second = status()["pid"].get<std::uint32_t>();
  EXPECT_NE(first, second);
  // The old engine was killed; its termination arrives after the new record and leaves it.
  ASSERT_TRUE(eventually([&] {
    return logs_.contains(log::Level::Warn, log::kSingbox, "sing-box exited code=None");
  }));
  auto s = status();
  EXPECT_TRUE(s["running"].get<bool>());
  EXPECT_EQ(s["pid"].get<std::uint32_t>(), second);
  EXPECT_TRUE(s["lastError"].is_null());
  EXPECT_NE(::kill(static_cast<pid_t>(first), 0), 0);
  // The recorded process is the engine the second start ran.
  EXPECT_TRUE(eventually([&] {
    auto pids = engine_pids();
    return !pids.empty() && pids.back() == std::to_string(second);
  }));
}

TEST_F(EngineTest, AnOccupiedEnginePortFailsTheStartNamingThePort) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(15490);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "15490 is in use";
  ASSERT_EQ(listen(fd, 1), 0);
  auto r = start("exec sleep 30\n");
  close(fd);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "端口 127.0.0.1:15490 仍被占用（Address already in use），请稍后重试");
  EXPECT_TRUE(logs_.contains(
      log::Level::Warn, log::kSingbox,
      "wait_for_local_ports_released: 127.0.0.1:15490 still occupied: Address already in use"));
  EXPECT_FALSE(fs::exists(dir_ / "data/engine.args"));
  EXPECT_TRUE(not_running());
}

TEST_F(EngineTest, AMissingOrBrokenEngineProgramIsReported) {
  fs::remove(dir_ / "bin/sing-box");
  auto missing = start("exec sleep 30\n");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "sidecar not found: No such file or directory");

  write_script(dir_ / "bin/sing-box", "");
  write_file(dir_ / "bin/sing-box", "#!/nonexistent/interpreter\n");
  auto broken = call(*app_, d_, "start_singbox", {{"tunMode", false}});
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "failed to spawn sing-box: No such file or directory");
  EXPECT_TRUE(not_running());
}

// The host killed outright (no exit hook runs): the engine it started goes with it, where the
// system can tie a child's life to its parent's (Linux).
TEST(EngineLifetime, AnEngineDiesWithTheHostThatStartedIt) {
  TempDir dir;
  fs::create_directories(dir / "tools");
  testing::fake_engine(dir / "bin");
  auto pkill = scoped_pkill(dir / "tools");
  int to_host[2];
  int from_host[2];
  ASSERT_EQ(pipe(to_host), 0);
  ASSERT_EQ(pipe(from_host), 0);
  pid_t host = fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    dup2(to_host[0], 0);
    dup2(from_host[1], 1);
    for (int fd : {to_host[0], to_host[1], from_host[0], from_host[1]}) {
      close(fd);
    }
    execl(ORVYN_HARNESS_PATH, "orvyn-harness", "--data-dir", (dir / "data").c_str(), "--log-dir",
          (dir / "logs").c_str(), "--sidecar-dir", (dir / "bin").c_str(), "--tool",
          ("pkill=" + pkill.string()).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_host[0]);
  close(from_host[1]);
  FILE* answers = fdopen(from_host[0], "r");
  auto ask = [&](const std::string& line) {
    std::string request = line + "\n";
    EXPECT_EQ(write(to_host[1], request.data(), request.size()),
              static_cast<ssize_t>(request.size()));
    char buf[4096];
    return fgets(buf, sizeof buf, answers) != nullptr ? Json::parse(buf) : Json();
  };
  EXPECT_EQ(ask(R"({"id":1,"cmd":"write_singbox_config","args":{"configJson":"exec sleep 30\n"}})")
                .value("ok", false),
            true);
  Json started = ask(R"({"id":2,"cmd":"start_singbox","args":{"tunMode":false}})");
  ASSERT_EQ(started.value("ok", false), true) << started.dump();
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "data/engine.pids"); }));
  std::string engine(trim(read_file(dir / "data/engine.pids")));
  ASSERT_FALSE(engine.empty());
  ASSERT_EQ(::kill(std::stoi(engine), 0), 0);

  ASSERT_EQ(::kill(host, SIGKILL), 0);
  waitpid(host, nullptr, 0);
  // Nobody here reaps orphans: an ended engine may stay a zombie.
  auto gone = [&] {
    std::string stat = read_file("/proc/" + engine + "/stat");
    auto close_paren = stat.rfind(')');
    return stat.empty() || (close_paren != std::string::npos && close_paren + 2 < stat.size() &&
                            stat[close_paren + 2] == 'Z');
  };
  EXPECT_TRUE(eventually(gone, 10s));
  if (!gone()) {
    ::kill(std::stoi(engine), SIGKILL);
  }
  fclose(answers);
  close(to_host[1]);
}

}  // namespace
}  // namespace orvyn::singbox
