// The engine supervisor without engine processes or fixed ports: failure hints, the event
// task, status, the root engine's stop, and the start's early failures.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <future>
#include <thread>

#include "lib/host.h"
#include "shell/process_runner.h"
#include "singbox/commands.h"
#include "singbox/engine_events.h"
#include "singbox/hints.h"
#include "singbox/supervisor.h"
#include "singbox/tun_options.h"
#include "singbox_support.h"

namespace orvyn::singbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::ChildEvent;
using testing::call;
using testing::fake_engine;
using testing::fake_tool;
using testing::FakeClock;
using testing::LogRecorder;
using testing::make_app;
using testing::TempDir;
using testing::tool_calls;
using testing::write_file;
using Calls = std::vector<std::vector<std::string>>;

class FakeHandle final : public shell::ChildHandle {
 public:
  explicit FakeHandle(std::uint32_t pid, std::atomic<int>* kills = nullptr)
      : pid_(pid), kills_(kills) {}
  [[nodiscard]] std::uint32_t pid() const override { return pid_; }
  Status kill() override {
    if (kills_ != nullptr) {
      ++*kills_;
    }
    return Ok();
  }

 private:
  std::uint32_t pid_;
  std::atomic<int>* kills_;
};

class FakeEvents final : public shell::ChildEvents {
 public:
  explicit FakeEvents(std::deque<ChildEvent> events) : events_(std::move(events)) {}
  std::optional<ChildEvent> next() override {
    if (events_.empty()) {
      return std::nullopt;
    }
    ChildEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
  }

 private:
  std::deque<ChildEvent> events_;
};

ChildEvent out(std::string line) {
  return {ChildEvent::Kind::Stdout, std::move(line), {}, {}};
}
ChildEvent err(std::string line) {
  return {ChildEvent::Kind::Stderr, std::move(line), {}, {}};
}
ChildEvent ended(std::optional<int> code, std::optional<int> signal = {}) {
  return {ChildEvent::Kind::Terminated, {}, code, signal};
}

TEST(SingboxHints, StandardErrorLinesThatReportPermissionOrTunFailures) {
  struct Case {
    std::string line;
    bool match;
  };
  for (const auto& c : std::vector<Case>{
           {"open /dev/tun: Operation not permitted", true},
           {"OPERATION NOT PERMITTED", true},
           {"listen: Permission Denied", true},
           {"cannot create TUN device", true},
           {"configure tun interface: exit status 1", true},
           {"start inbound/tun[tun-in]: Failed", true},
           {"TUN … FAILED", true},
           {"inbound/tun[tun-in]: started at utun3", false},
           {"dns: exchange failed for example.com", false},
           {"permission", false},
           // Full lower-casing turns İ into i and a combining dot: not the ASCII phrase.
           {"PERMİSSİON DENİED", false},
           {"ΤUN FAILED", false},  // a Greek capital tau is no T
       }) {
    EXPECT_EQ(is_failure_line(c.line), c.match) << c.line;
  }
  EXPECT_EQ(unicode_lowercase("ÀÉÎ ΑΒΓ İ TUN \xff"), "àéî αβγ i\xCC\x87 tun \xff");
}

TEST(SingboxHints, ExitCodesAndWhichReasonWins) {
  EXPECT_EQ(format_exit_code(1), "Some(1)");
  EXPECT_EQ(format_exit_code(0), "Some(0)");
  EXPECT_EQ(format_exit_code(std::nullopt), "None");

  SingboxState state;
  LogRecorder logs;
  record_macos_exit_hint(state, std::nullopt);  // a signal death (a stop)
  record_macos_exit_hint(state, 0);
  EXPECT_EQ(state.last_error(), std::nullopt);
  record_macos_exit_hint(state, 1);
  EXPECT_EQ(state.last_error(), "sing-box 异常退出 code=Some(1)");
  EXPECT_TRUE(logs.contains(log::Level::Error, log::kSingbox, "sing-box 异常退出 code=Some(1)"));
  record_macos_exit_hint(state, 2);  // the first reason stays
  EXPECT_EQ(state.last_error(), "sing-box 异常退出 code=Some(1)");

  record_macos_stderr_hint(state, "bind: Permission Denied");  // replaces whatever was there
  EXPECT_EQ(state.last_error(), "sing-box TUN/权限失败: bind: Permission Denied");
  record_macos_stderr_hint(state, "tun alone");
  record_macos_exit_hint(state, 1);
  EXPECT_EQ(state.last_error(), "sing-box TUN/权限失败: bind: Permission Denied");
}

TEST(SingboxEvents, LinesAreLoggedTrimmedBlankOnesNeverAndTheEndClearsThisEngine) {
  SingboxState state;
  state.replace_child(std::make_unique<FakeHandle>(7));
  LogRecorder logs;
  FakeEvents events({out("hello\r"),
                     out(""),
                     out(" \t "),
                     out("\xff bytes\xE3\x80\x80"),
                     err("   "),
                     err("open tun: Operation not permitted\r"),
                     {ChildEvent::Kind::Error, "read failed", {}, {}},
                     ended(1)});
  run_engine_events(state, events, 7);

  std::vector<std::pair<log::Level, std::string>> got;
  for (const auto& r : logs.records()) {
    got.emplace_back(r.level, r.message);
    EXPECT_EQ(r.target, log::kSingbox);
  }
  const std::vector<std::pair<log::Level, std::string>> want = {
      {log::Level::Info, "[sing-box] hello"},
      {log::Level::Info, "[sing-box] \xEF\xBF\xBD bytes"},
      {log::Level::Warn, "[sing-box] open tun: Operation not permitted"},
      {log::Level::Error, "sing-box TUN/权限失败: open tun: Operation not permitted"},
      {log::Level::Warn, "sing-box exited code=Some(1)"},
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(state.child_pid(), std::nullopt);
  EXPECT_EQ(state.last_error(), "sing-box TUN/权限失败: open tun: Operation not permitted");
}

TEST(SingboxEvents, AnOlderEnginesLateEndNeverClearsTheNewerRecord) {
  SingboxState state;
  state.replace_child(std::make_unique<FakeHandle>(20));  // the newer engine
  LogRecorder logs;
  FakeEvents old_engine({ended(std::nullopt, 9)});
  run_engine_events(state, old_engine, 10);
  EXPECT_EQ(state.child_pid(), 20U);
  EXPECT_EQ(state.last_error(), std::nullopt);
  EXPECT_TRUE(logs.contains(log::Level::Warn, log::kSingbox, "sing-box exited code=None"));
}

TEST(SingboxEvents, AnEngineThatEndsByItselfRecordsWhyAtOnceAndTellsTheListener) {
  struct Case {
    std::deque<ChildEvent> events;
    std::optional<std::string> reason;
  };
  const std::string stopped = "sing-box 已停止运行，连接已断开";
  for (auto& c : std::vector<Case>{
           {{ended(1)}, "sing-box 异常退出 code=Some(1)"},
           {{ended(2)}, "sing-box 异常退出 code=Some(2)"},
           {{ended(std::nullopt, 9)}, stopped},  // killed from outside
           {{ended(0)}, stopped},                // a clean exit nobody asked for
           {{err("bind: permission denied"), ended(std::nullopt, 9)},
            "sing-box TUN/权限失败: bind: permission denied"},
       }) {
    SingboxState state;
    std::vector<std::uint32_t> lost;
    state.set_lost_listener([&](std::uint32_t pid) {
      lost.push_back(pid);
      EXPECT_EQ(state.child_pid(), std::nullopt);  // told once the record is gone
    });
    state.replace_child(std::make_unique<FakeHandle>(7));
    FakeEvents events(std::move(c.events));
    run_engine_events(state, events, 7);
    EXPECT_EQ(state.last_error(), c.reason);
    EXPECT_EQ(lost, std::vector<std::uint32_t>{7});
  }
  // A stop (or a newer start) took the record first: nothing is told, a kill leaves no reason.
  SingboxState state;
  int told = 0;
  state.set_lost_listener([&](std::uint32_t) { ++told; });
  state.replace_child(std::make_unique<FakeHandle>(7));
  state.kill_child();
  FakeEvents events({ended(std::nullopt, 9)});
  run_engine_events(state, events, 7);
  EXPECT_EQ(told, 0);
  EXPECT_EQ(state.last_error(), std::nullopt);
}

TEST(SingboxStatus, PlainEngineRootEngineAndTheProbe) {
  int probes = 0;
  int answer = EPERM;
  SingboxState state([&](std::uint32_t) {
    ++probes;
    return answer;
  });
  EXPECT_EQ(to_json(singbox_status(state)).dump(),
            R"({"running":false,"pid":null,"lastError":null})");

  std::atomic<int> kills{0};
  state.replace_child(std::make_unique<FakeHandle>(31, &kills));
  state.update_last_error([](auto& slot) { slot = "old reason"; });
  EXPECT_EQ(to_json(singbox_status(state)).dump(),
            R"({"running":true,"pid":31,"lastError":"old reason"})");
  state.kill_child();
  EXPECT_EQ(kills, 1);
  state.clear_last_error();

  // A TUN run whose engine was never confirmed is recorded (a stop reaches its guard) but does not
  // run.
  state.set_tun_run("0123456789abcdef");
  EXPECT_EQ(to_json(singbox_status(state)).dump(),
            R"({"running":false,"pid":null,"lastError":null})");
  EXPECT_EQ(probes, 0);
  ASSERT_TRUE(state.take_tun_run());

  // A root engine answers EPERM to the user's probe: alive.
  state.set_tun_run("0123456789abcdef", 4242);
  EXPECT_EQ(to_json(singbox_status(state)).dump(),
            R"({"running":true,"pid":4242,"lastError":null})");
  EXPECT_EQ(probes, 1);

  answer = ESRCH;  // gone
  EXPECT_EQ(to_json(singbox_status(state)).dump(),
            R"({"running":false,"pid":null,"lastError":null})");
  EXPECT_EQ(probes, 2);
  EXPECT_FALSE(singbox_status(state).running);
  EXPECT_EQ(probes, 2);  // the slot was emptied: no second probe
  EXPECT_FALSE(state.take_tun_run());
}

TEST(SingboxStatus, TheRealProbe) {
  EXPECT_TRUE(macos_pid_alive(static_cast<std::uint32_t>(getpid())));
  pid_t child = fork();
  if (child == 0) {
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_FALSE(macos_pid_alive(static_cast<std::uint32_t>(child)));
  // Not process ids: kill() would read them as process groups.
  EXPECT_FALSE(macos_pid_alive(0));
  EXPECT_FALSE(macos_pid_alive(0xFFFFFFFFU));
  EXPECT_TRUE(macos_pid_alive(99, [](std::uint32_t) { return EPERM; }));
  EXPECT_FALSE(macos_pid_alive(99, [](std::uint32_t) { return EINVAL; }));
}

// An app whose pkill is a recording fake, with a virtual clock unless a real one is wanted.
struct SupervisorFixture {
  TempDir dir;
  FakeClock clock;
  std::unique_ptr<shell::HeadlessApp> app;
  fs::path data = dir / "data";

  explicit SupervisorFixture(bool real_clock = false) {
    fs::create_directories(dir / "tools");
    shell::HeadlessOptions o;
    o.tools =
        shell::ToolPaths::system_defaults()
            .with(shell::Tool::Pkill, fake_tool(dir / "tools", "pkill").string())
            .with(shell::Tool::Pkexec, fake_tool(dir / "tools", "pkexec", "exit 126\n").string());
    o.clock = real_clock ? nullptr : &clock;
    o.sidecar_dir = dir / "bin";
    fake_engine(dir / "bin");
    app = make_app(dir.path(), std::move(o));
  }
  Calls pkills() const { return tool_calls(dir / "tools", "pkill"); }
};

constexpr const char* kRun = "0123456789abcdef";

TEST(SingboxTunStop, TheGuardRemovesThePidFileAfterTheStopFlag) {
  SupervisorFixture f(/*real_clock=*/true);
  SingboxState state;
  state.set_tun_run(kRun, 4242);
  const auto flag = f.data / "tun-0123456789abcdef.stop";
  const auto pid_file = f.data / "tun-0123456789abcdef" / "tun.pid";
  write_file(pid_file, "4242\n");
  // An earlier run's files, which this stop must leave alone.
  write_file(f.data / "tun-fedcba9876543210" / "tun.pid", "17\n");
  LogRecorder logs;
  // The root wrapper's guard, as a background process: notices the flag (keeping a copy of it),
  // restores the network, and removes the pid file as its very last step.
  std::thread guard([&] {
    (void)shell::run_program(
        "/bin/sh",
        {"-c",
         "i=0; while [ ! -f \"$1\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); "
         "done; cp \"$1\" \"$1.seen\"; sleep 0.3; rm -f \"$1\" \"$2\"",
         "guard", flag.string(), pid_file.string()},
        30s);
  });
  auto before = std::chrono::steady_clock::now();
  stop_internal(*f.app, state);
  auto took = std::chrono::steady_clock::now() - before;
  guard.join();
  EXPECT_EQ(testing::read_file(f.data / "tun-0123456789abcdef.stop.seen"), "1");
  EXPECT_FALSE(fs::exists(pid_file));
  EXPECT_FALSE(fs::exists(flag));
  EXPECT_TRUE(fs::exists(f.data / "tun-fedcba9876543210" / "tun.pid"));
  EXPECT_LT(took, 5s);
  EXPECT_GE(took, 300ms);  // it did wait for the wrapper
  EXPECT_TRUE(logs.contains(log::Level::Info, log::kSingbox,
                            "sing-box (TUN, root) stopped and network restored"));
  EXPECT_EQ(singbox_status(state).running, false);
  EXPECT_EQ(f.pkills(), (Calls{{"-x", "sing-box"}}));
}

TEST(SingboxTunStop, ARunWhoseEngineWasNeverConfirmedIsStoppedThroughItsGuardToo) {
  // The start failed after the wrapper ran (no pid within 3 s, say): the engine may run.
  SupervisorFixture f;
  SingboxState state;
  state.set_tun_run(kRun);
  const auto pid_file = f.data / "tun-0123456789abcdef" / "tun.pid";
  write_file(pid_file, "4242\n");
  f.clock.on_sleep([&](std::chrono::milliseconds elapsed) {
    if (elapsed == 1000ms) {
      EXPECT_EQ(testing::read_file(f.data / "tun-0123456789abcdef.stop"), "1");
      fs::remove(pid_file);  // the guard is done
    }
  });
  LogRecorder logs;
  stop_singbox(*f.app, state);
  EXPECT_EQ(f.clock.elapsed(), 1000ms);
  EXPECT_TRUE(logs.contains(log::Level::Info, log::kSingbox,
                            "sing-box (TUN, root) stopped and network restored"));
  EXPECT_FALSE(state.take_tun_run());
}

TEST(SingboxTunStop, TimeoutWarnsByWhetherTheRootEngineStillRuns) {
  for (int err : {EPERM, ESRCH}) {
    SupervisorFixture f;
    SingboxState state([err](std::uint32_t) { return err; });
    state.set_tun_run(kRun, 4242);
    write_file(f.data / "tun-0123456789abcdef" / "tun.pid", "4242\n");  // the guard never ends
    LogRecorder logs;
    stop_internal(*f.app, state);
    EXPECT_EQ(f.clock.elapsed(), 8000ms);
    EXPECT_EQ(testing::read_file(f.data / "tun-0123456789abcdef.stop"), "1");  // left for it
    const std::string want =
        err == EPERM ? "sing-box (TUN, root) pid=4242 still alive after stop flag"
                     : "sing-box (TUN, root) stopped but network restore did not finish in time";
    EXPECT_TRUE(logs.contains(log::Level::Warn, log::kSingbox, want)) << err;
    EXPECT_EQ(f.pkills().size(), 1U);
    EXPECT_FALSE(singbox_status(state).running);  // the slot was emptied at once
  }
}

TEST(SingboxTunStop, AStopFlagThatCannotBeWrittenSkipsTheWaitButNotTheOrphanKill) {
  SupervisorFixture f;
  SingboxState state;
  state.set_tun_run(kRun, 4242);
  fs::create_directories(f.data / "tun-0123456789abcdef.stop" / "x");  // a folder in its place
  write_file(f.data / "tun-0123456789abcdef" / "tun.pid", "4242\n");
  LogRecorder logs;
  stop_singbox(*f.app, state);
  EXPECT_EQ(f.clock.elapsed(), 0ms);
  EXPECT_TRUE(
      logs.contains(log::Level::Warn, log::kSingbox, "cannot write tun stop flag: Is a directory"));
  EXPECT_TRUE(logs.contains(log::Level::Info, log::kSingbox, "sing-box stopped"));
  EXPECT_EQ(f.pkills().size(), 1U);
}

TEST(SingboxStart, BeforeAnyConfigurationFailsAndLeavesNothingRunning) {
  SupervisorFixture f;
  Dispatcher d;
  register_commands(d);
  f.app->states().manage<SingboxState>();
  auto r = call(*f.app, d, "start_singbox", {{"tunMode", false}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "config.json not found; call write_singbox_config first");
  EXPECT_EQ(f.clock.sleeps(), (std::vector<std::chrono::milliseconds>{800ms}));
  EXPECT_EQ(f.pkills(), (Calls{{"-x", "sing-box"}}));  // the stop before every start
  EXPECT_FALSE(fs::exists(f.data / "engine.args"));
  auto status = call(*f.app, d, "singbox_status");
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->dump(), R"({"running":false,"pid":null,"lastError":null})");

  auto no_mode = call(*f.app, d, "start_singbox");
  ASSERT_FALSE(no_mode.ok());
  EXPECT_EQ(no_mode.error(), "command start_singbox missing required key tunMode");
}

TEST(SingboxStart, TunModeNeverFallsBackToPlainMode) {
  SupervisorFixture f;
  Dispatcher d;
  register_commands(d);
  f.app->states().manage<SingboxState>();
  // The administrator prompt is refused.
  f.app->states().manage<TunOptions>(
      TunOptions{.platform = Platform::Other, .wrapper_tools = {}, .host_is_root = false});
  ASSERT_TRUE(call(*f.app, d, "write_singbox_config", {{"configJson", "exec sleep 30\n"}}).ok());
  f.app->state<SingboxState>()->update_last_error([](auto& slot) { slot = "earlier"; });
  auto r = call(*f.app, d, "start_singbox", {{"tunMode", true}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "未获得管理员授权，无法开启 TUN 模式");
  EXPECT_FALSE(fs::exists(f.data / "engine.args"));  // no plain engine was started
  auto status = call(*f.app, d, "singbox_status");
  EXPECT_EQ(status->dump(), R"({"running":false,"pid":null,"lastError":"earlier"})");
}

TEST(SingboxStop, WithNothingRecordedOnlyTheOrphanKillRuns) {
  SupervisorFixture f;
  Dispatcher d;
  register_commands(d);
  f.app->states().manage<SingboxState>();
  LogRecorder logs;
  auto r = call(*f.app, d, "stop_singbox");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Json(nullptr));
  EXPECT_EQ(f.pkills(), (Calls{{"-x", "sing-box"}}));
  EXPECT_EQ(f.clock.elapsed(), 0ms);
  ASSERT_EQ(logs.records().size(), 1U);
  EXPECT_EQ(logs.records()[0].message, "sing-box stopped");
}

TEST(SingboxExit, TheExitHookEndsEnginesByNameOnlyOnExit) {
  SupervisorFixture f;
  shell::RunEvent requested{shell::RunEvent::Kind::ExitRequested, std::nullopt, false};
  host::exit_hook(*f.app, requested);
  EXPECT_TRUE(f.pkills().empty());
  shell::RunEvent exiting{shell::RunEvent::Kind::Exit, 0, false};
  host::exit_hook(*f.app, exiting);
  EXPECT_EQ(f.pkills(), (Calls{{"-x", "sing-box"}}));
}

TEST(SingboxState, AReplacedEngineIsEndedAndNoneIsRecordedOnceTheProgramEnds) {
  SingboxState state;
  std::atomic<int> first_kills{0};
  std::atomic<int> second_kills{0};
  std::atomic<int> late_kills{0};
  EXPECT_TRUE(state.replace_child(std::make_unique<FakeHandle>(1, &first_kills)));
  EXPECT_TRUE(state.replace_child(std::make_unique<FakeHandle>(2, &second_kills)));
  EXPECT_EQ(first_kills, 1);  // never left running unrecorded
  EXPECT_EQ(state.child_pid(), 2U);

  state.shut_down(0ms);
  EXPECT_EQ(second_kills, 1);
  EXPECT_EQ(state.child_pid(), std::nullopt);
  EXPECT_FALSE(state.begin_start());
  EXPECT_FALSE(state.replace_child(std::make_unique<FakeHandle>(3, &late_kills)));
  EXPECT_EQ(late_kills, 1);  // spawned after the end: killed, not kept
  EXPECT_EQ(state.child_pid(), std::nullopt);
}

// Quitting while a start waits in its pause: the exit waits for the start, which gives up
// without spawning an engine.
TEST(SingboxExit, QuittingDuringAStartWaitsForItAndNoEngineOutlivesTheProgram) {
  SupervisorFixture f;
  Dispatcher d;
  register_commands(d);
  f.app->states().manage<SingboxState>();
  ASSERT_TRUE(call(*f.app, d, "write_singbox_config", {{"configJson", "exec sleep 30\n"}}).ok());
  std::promise<void> in_pause;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> first_sleep{true};
  f.clock.on_sleep([&](std::chrono::milliseconds) {
    if (first_sleep.exchange(false)) {
      in_pause.set_value();
      released.wait();
    }
  });
  std::optional<Result<Json>> started;
  ASSERT_TRUE(d.dispatch(*f.app, "start_singbox", {{"tunMode", false}},
                         [&](Result<Json> r) { started.emplace(std::move(r)); }));
  in_pause.get_future().wait();

  std::atomic<bool> exit_done{false};
  std::thread quit([&] {
    shell::RunEvent exiting{shell::RunEvent::Kind::Exit, 0, false};
    host::exit_hook(*f.app, exiting);
    exit_done = true;
  });
  ASSERT_TRUE(testing::eventually([&] { return f.app->state<SingboxState>()->closing(); }));
  EXPECT_FALSE(exit_done);  // the exit waits for the start in flight
  release.set_value();
  quit.join();
  while (!started) {
    f.app->queue().run_one(50ms);
  }
  ASSERT_FALSE(started->ok());
  EXPECT_EQ(started->error(), "程序正在退出");
  EXPECT_FALSE(fs::exists(f.data / "engine.args"));  // no engine was spawned
  EXPECT_EQ(singbox_status(*f.app->state<SingboxState>()).running, false);
  // After the exit no start begins at all.
  auto again = call(*f.app, d, "start_singbox", {{"tunMode", false}});
  EXPECT_EQ(again.error(), "程序正在退出");
}

}  // namespace
}  // namespace orvyn::singbox
