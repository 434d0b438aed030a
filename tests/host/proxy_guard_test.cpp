// The proxy guard: its limit and plan, the guard against the stateful fake
// networksetup (macOS: services read back, new services, the limit on the
// host's clock, a disconnect that overtakes a read-back), and on Linux the real
// gsettings on a key file of the test's own, watched by "gsettings monitor",
// with the commands and the host's safety net.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <tuple>

#include "fake_networksetup.h"
#include "lib/host.h"
#include "lib/page_events.h"
#include "lib/safety_net.h"
#include "lib/text.h"
#include "singbox/state.h"
#include "singbox_support.h"
#include "sysproxy/guard_rules.h"
#include "sysproxy/networksetup_backend.h"
#include "sysproxy/proxy_guard.h"
#include "sysproxy/proxy_watch.h"
#include "test_support.h"

namespace orvyn::sysproxy {
namespace {

using namespace std::chrono_literals;
using orvyn::testing::FakeClock;
using orvyn::testing::FakeNetworksetup;
using orvyn::testing::LogRecorder;
using orvyn::testing::make_app;
using orvyn::testing::TempDir;
using J = nlohmann::json;
using Clock = std::chrono::steady_clock;

TEST(ReapplyLimit, ThreeWithinAnyTenMinutes) {
  const Clock::time_point t0{};
  struct Case {
    std::vector<int> at_minutes;  // re-applies made
    int now_minutes;
    bool allowed;
    std::size_t within;
  };
  for (const auto& c : std::vector<Case>{
           {{}, 0, true, 0},
           {{0, 1}, 2, true, 2},
           {{0, 1, 2}, 3, false, 3},
           {{0, 1, 2}, 9, false, 3},
           {{0, 1, 2}, 10, true, 2},  // the first has left the window
           {{0, 1, 2}, 12, true, 0},
           {{0, 5, 11, 12}, 14, false, 3},
       }) {
    ReapplyLimit limit;
    for (int m : c.at_minutes) {
      limit.record(t0 + std::chrono::minutes(m));
    }
    const auto now = t0 + std::chrono::minutes(c.now_minutes);
    EXPECT_EQ(limit.allows(now), c.allowed) << "now " << c.now_minutes;
    EXPECT_EQ(limit.within(now), c.within) << "now " << c.now_minutes;
  }
}

TEST(GuardPlan, WhatAReadBackAsksFor) {
  struct Case {
    bool ours;
    std::vector<std::string> new_services;
    bool allowed;
    bool set_again;
    bool give_up;
    std::vector<std::string> planned_services;
  };
  const std::vector<std::string> usb = {"USB LAN"};
  for (const auto& c : std::vector<Case>{
           {true, {}, true, false, false, {}},
           {true, {}, false, false, false, {}},  // nothing to repair: the limit plays no part
           {true, usb, false, false, false, usb},
           {false, {}, true, true, false, {}},
           {false, usb, true, true, false, {}},  // a full set reaches the new service too
           {false, {}, false, false, true, {}},
           {false, usb, false, false, true, {}},
       }) {
    ProxyReadBack reading{c.ours, "", c.new_services};
    auto plan = plan_guard(reading, c.allowed);
    EXPECT_EQ(plan.set_again, c.set_again);
    EXPECT_EQ(plan.give_up, c.give_up);
    EXPECT_EQ(plan.new_services, c.planned_services);
  }
}

/// Pumps the main queue until the guard has nothing under way (at most 20 s).
void settle(shell::HeadlessApp& app, const ProxyGuard& guard) {
  const auto deadline = Clock::now() + 20s;
  do {
    while (app.queue().run_one(20ms)) {
    }
  } while (guard.checking() && Clock::now() < deadline);
  ASSERT_FALSE(guard.checking()) << "the guard's read-back did not finish";
}

class CountingWatch final : public ProxyWatch {
 public:
  explicit CountingWatch(int* stopped) : stopped_(stopped) {}
  ~CountingWatch() override { ++*stopped_; }
  CountingWatch(const CountingWatch&) = delete;
  CountingWatch& operator=(const CountingWatch&) = delete;

 private:
  int* stopped_;
};

J service(const std::string& name) {
  return {{"name", name}};
}

const J kEngine = {{"enabled", true}, {"server", "127.0.0.1"}, {"port", "15490"}};
const J kOther = {{"enabled", true}, {"server", "10.9.9.9"}, {"port", "3128"}};

class MacosGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    J state = J::object();
    state["services"] = {service("Wi-Fi"), service("Thunderbolt Ethernet")};
    fake_ = std::make_unique<FakeNetworksetup>(dir_.path(), state);
    shell::HeadlessOptions options;
    options.tools = fake_->tool_paths().with(shell::Tool::Pkill, "/bin/true");
    options.clock = &clock_;
    app_ = make_app(dir_.path(), std::move(options));
    app_->states().manage<host::PageEvents>();
    ProxyGuard::Seams seams;
    seams.backend = [](shell::ProcessRunner& r) {
      return std::make_unique<NetworksetupBackend>(r);
    };
    seams.watch = [this](shell::ProcessRunner&, ChangeCallback changed) {
      changed_ = std::move(changed);
      ++watches_;
      return std::make_unique<CountingWatch>(&stopped_);
    };
    seams.gave_up = [](shell::App& a) {
      a.state<host::PageEvents>()->post({{"kind", "given up"}});
    };
    guard_ = &app_->states().manage<ProxyGuard>(std::move(seams));
  }

  void connect() {
    NetworksetupBackend backend(app_->tools());
    std::vector<std::string> services;
    ASSERT_TRUE(set_system_proxy(backend, "127.0.0.1:15490", flag_, &services).ok());
    EXPECT_EQ(services, (std::vector<std::string>{"Wi-Fi", "Thunderbolt Ethernet"}));
    guard_->activate(*app_, "127.0.0.1:15490", services);
  }

  /// Another program points one of a service's proxies elsewhere.
  void rewrite(const std::string& name, const std::string& kind, const J& to) {
    J state = fake_->state();
    for (auto& s : state["services"]) {
      if (s["name"] == name) {
        s[kind] = to;
      }
    }
    fake_->set_state(state);
  }

  /// The watch says "look again"; everything the guard does about it is done on return.
  void look_again() {
    ASSERT_TRUE(changed_);
    changed_();
    settle(*app_, *guard_);
  }

  TempDir dir_;
  FakeClock clock_;
  LogRecorder log_;
  SystemProxyState flag_;
  std::unique_ptr<FakeNetworksetup> fake_;
  std::unique_ptr<shell::HeadlessApp> app_;
  ProxyGuard* guard_ = nullptr;
  ChangeCallback changed_;
  int watches_ = 0;
  int stopped_ = 0;
};

TEST_F(MacosGuard, ASettingChangedBehindItsBackIsPutBackThreeTimesInTenMinutesThenItGivesUp) {
  connect();
  EXPECT_EQ(watches_, 1);
  const std::vector<std::pair<std::string, std::string>> rewrites = {
      {"Wi-Fi", "web"}, {"Thunderbolt Ethernet", "socks"}, {"Wi-Fi", "secureWeb"}};
  for (std::size_t i = 0; i < rewrites.size(); ++i) {
    const auto& [name, kind] = rewrites[i];
    rewrite(name, kind, kOther);
    look_again();
    EXPECT_EQ(fake_->proxy(name, kind), kEngine) << name << " " << kind;
    EXPECT_TRUE(log_.contains(
        log::Level::Info, log::kSysproxy,
        fmt::format("the system proxy was changed ({} -get{}proxy no longer at 127.0.0.1:15490): "
                    "setting it again ({} of 3)",
                    name,
                    kind == "web"     ? "web"
                    : kind == "socks" ? "socksfirewall"
                                      : "secureweb",
                    i + 1)))
        << i;
    clock_.sleep_for(2min);
  }
  // A fourth change within ten minutes of the first: left as it is, and the page is told.
  rewrite("Wi-Fi", "web", kOther);
  look_again();
  EXPECT_EQ(fake_->proxy("Wi-Fi", "web"), kOther);
  EXPECT_FALSE(guard_->active());
  EXPECT_TRUE(guard_->gave_up());
  EXPECT_EQ(stopped_, 1);  // nothing watches any more
  EXPECT_EQ(app_->state<host::PageEvents>()->waiting(), 1U);
  // A new connect guards again.
  connect();
  EXPECT_TRUE(guard_->active());
  EXPECT_FALSE(guard_->gave_up());
}

TEST_F(MacosGuard, TheLimitRunsOnTheHostsClock) {
  connect();
  for (int i = 0; i < 3; ++i) {
    rewrite("Wi-Fi", "web", kOther);
    look_again();
  }
  clock_.sleep_for(10min);  // a compressed week: ten minutes pass in no time
  rewrite("Wi-Fi", "web", kOther);
  look_again();
  EXPECT_EQ(fake_->proxy("Wi-Fi", "web"), kEngine);
  EXPECT_TRUE(guard_->active());
}

TEST_F(MacosGuard, AServiceThatComesUpLaterGetsTheProxyWithoutCountingAsARepair) {
  connect();
  J state = fake_->state();
  state["services"].push_back(service("iPhone USB"));
  state["services"].push_back({{"name", "Bluetooth PAN"}, {"enabled", false}});
  fake_->set_state(state);
  look_again();
  for (const std::string kind : {"web", "secureWeb", "socks"}) {
    EXPECT_EQ(fake_->proxy("iPhone USB", kind), kEngine) << kind;
    EXPECT_EQ(fake_->find("Bluetooth PAN")[kind]["enabled"], false) << kind;
  }
  EXPECT_EQ(fake_->find("iPhone USB")["bypass"],
            J(std::vector<std::string>(kBypassList.begin(), kBypassList.end())));
  EXPECT_EQ(guard_->services(),
            (std::vector<std::string>{"Wi-Fi", "Thunderbolt Ethernet", "iPhone USB"}));
  // The new service is guarded as well, and three repairs are still there to be made.
  for (int i = 0; i < 3; ++i) {
    rewrite("iPhone USB", "web", kOther);
    look_again();
    EXPECT_EQ(fake_->proxy("iPhone USB", "web"), kEngine) << i;
  }
  // A service that went away (the cable pulled) is no change by anyone.
  state = fake_->state();
  state["services"].erase(state["services"].begin() + 2);
  fake_->set_state(state);
  fake_->forget_calls();
  look_again();
  EXPECT_TRUE(guard_->active());
  for (const auto& c : fake_->calls()) {
    EXPECT_TRUE(c.front().starts_with("-get") || c.front() == "-listallnetworkservices")
        << c.front();
  }
}

TEST_F(MacosGuard, ADisconnectThatOvertakesAReadBackLeavesTheChangeAlone) {
  connect();
  rewrite("Wi-Fi", "web", kOther);
  changed_();
  ASSERT_TRUE(app_->queue().run_one(1s));  // the check starts its read-back
  ASSERT_TRUE(guard_->checking());
  guard_->deactivate();  // the page's clear, before the read-back is in
  settle(*app_, *guard_);
  EXPECT_EQ(fake_->proxy("Wi-Fi", "web"), kOther);
  EXPECT_EQ(stopped_, 1);
  for (const auto& r : log_.records()) {
    EXPECT_EQ(r.message.find("setting it again"), std::string::npos) << r.message;
  }
}

TEST_F(MacosGuard, QuittingStopsItForGood) {
  connect();
  rewrite("Wi-Fi", "web", kOther);
  shell::RunEvent exiting{shell::RunEvent::Kind::Exit, 0, false};
  host::exit_hook(*app_, exiting);
  EXPECT_FALSE(guard_->active());
  guard_->activate(*app_, "127.0.0.1:15490", {"Wi-Fi"});
  EXPECT_FALSE(guard_->active());
  changed_();
  settle(*app_, *guard_);
  EXPECT_EQ(fake_->proxy("Wi-Fi", "web"), kOther);
}

TEST(ProxyWatch, APollLooksAgainEveryIntervalUntilItIsGone) {
  std::atomic<int> looks{0};
  auto watch = start_poll_watch([&] { ++looks; }, 20ms);
  while (looks < 3) {
    std::this_thread::sleep_for(5ms);
  }
  watch.reset();
  const int after = looks;
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(looks, after);
  EXPECT_GE(kProxyPollInterval, 5s);
}

TEST(ProxyWatch, ADesktopWithoutTheProxySchemasFallsBackToReadingBack) {
  // No schemas where GSettings looks: the watch cannot start and reads back instead.
  const char* saved = std::getenv("XDG_DATA_DIRS");
  const std::optional<std::string> before =
      saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
  TempDir empty;
  setenv("XDG_DATA_DIRS", empty.path().c_str(), 1);
  unsetenv("GSETTINGS_SCHEMA_DIR");
  LogRecorder logs;
  std::atomic<int> looks{0};
  auto watch = start_desktop_settings_watch([&] { ++looks; }, 20ms);
  while (looks < 2) {
    std::this_thread::sleep_for(5ms);
  }
  watch.reset();
  if (before) {
    setenv("XDG_DATA_DIRS", before->c_str(), 1);
  } else {
    unsetenv("XDG_DATA_DIRS");
  }
  EXPECT_TRUE(logs.contains(
      log::Level::Warn, log::kSysproxy,
      "cannot watch org.gnome.system.proxy: not installed; reading it back every 0 s instead"));
}

// ---------------------------------------------------------------------------------------------
// Linux: the real gsettings on a key file of the test's own (never the developer's settings).

std::string gsettings_get(const std::string& schema, const std::string& key) {
  auto r = shell::run_program("/usr/bin/gsettings", {"get", schema, key}, 10s);
  return r && r->success() ? std::string(trim(r->out)) : "(failed)";
}

void gsettings_set(const std::string& schema, const std::string& key, const std::string& value) {
  auto r = shell::run_program("/usr/bin/gsettings", {"set", schema, key, value}, 10s);
  ASSERT_TRUE(r && r->success()) << schema << " " << key;
}

/// The processes of this test that run "gsettings monitor" (none: the watch is in-process).
int monitors_running() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(") ");
    if (close == std::string::npos || text[close + 2] == 'Z') {
      continue;
    }
    std::istringstream rest(text.substr(close + 4));
    int ppid = 0;
    rest >> ppid;
    std::ifstream cmd(entry.path() / "cmdline");
    std::string args((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
    if (ppid == getpid() && args.find("monitor") != std::string::npos) {
      ++n;
    }
  }
  return n;
}

class LinuxGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"GSETTINGS_BACKEND", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_EQ(gsettings_get(kProxy, "mode"), "'none'");
    shell::HeadlessOptions options;
    options.tools = shell::ToolPaths::system_defaults()
                        .with(shell::Tool::Pkill, "/bin/true")
                        .with(shell::Tool::Networksetup, "/nonexistent/networksetup");
    app_ = make_app(dir_.path(), std::move(options), orvyn::testing::SettingsTools::Real);
    host::register_managed_state(*app_);
    host::install_commands(commands_);
  }
  void TearDown() override {
    app_.reset();
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  Result<Json> call(const std::string& name, Json args = Json::object()) {
    return orvyn::testing::call(*app_, commands_, name, std::move(args));
  }
  ProxyGuard& guard() { return *app_->state<ProxyGuard>(); }

  /// Another program turns the proxy off until the guard has put it back (the monitors may take
  /// a moment to start listening); false when it never did.
  bool changed_and_repaired() {
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
      gsettings_set(kProxy, "mode", "'none'");
      const auto until = Clock::now() + 300ms;
      while (Clock::now() < until) {
        app_->queue().run_one(20ms);
      }
      settle(*app_, guard());
      if (gsettings_get(kProxy, "mode") == "'manual'") {
        return true;
      }
    }
    return false;
  }

  const std::string kProxy = "org.gnome.system.proxy";
  TempDir dir_;
  LogRecorder log_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::unique_ptr<shell::HeadlessApp> app_;
  Dispatcher commands_;
};

// GSettings keeps one backend per process, so these tests need a process each (ctest gives them
// one): a later test's own key file would not be the one the backend already reads.
TEST_F(LinuxGuard, AnotherProgramsChangeOfAnyProxySchemaIsHeardInsideTheHost) {
  std::atomic<int> heard{0};
  // A watch that ended (a disconnect) leaves the next one hearing: the listener stays.
  start_desktop_settings_watch([] {}, 3600s).reset();
  auto watch = start_desktop_settings_watch([&] { ++heard; }, 3600s);
  for (const auto& [schema, key, value] :
       {std::tuple<std::string, std::string, std::string>{kProxy, "mode", "'manual'"},
        {kProxy + ".http", "host", "'10.9.9.9'"},
        {kProxy + ".https", "port", "8443"},
        {kProxy + ".socks", "host", "'10.9.9.8'"}}) {
    SCOPED_TRACE(schema + " " + key);
    const int before = heard;
    gsettings_set(schema, key, value);  // another process: the real gsettings
    const auto deadline = Clock::now() + 10s;
    while (heard == before && Clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_GT(heard, before);
  }
}

TEST_F(LinuxGuard, TheDesktopsSettingsAreWatchedWhileConnectedAndNeverSetAgainAfterAClear) {
  ASSERT_TRUE(call("set_system_proxy", {{"server", "127.0.0.1:15490"}}).ok());
  EXPECT_TRUE(guard().active());
  EXPECT_EQ(monitors_running(), 0);  // watched inside the host, no process per schema
  ASSERT_TRUE(changed_and_repaired());
  EXPECT_EQ(gsettings_get(kProxy + ".http", "host"), "'127.0.0.1'");

  ASSERT_TRUE(call("clear_system_proxy").ok());
  EXPECT_FALSE(guard().active());
  // Another program's proxy after the disconnect stays as it is.
  gsettings_set(kProxy + ".http", "host", "'10.9.9.9'");
  gsettings_set(kProxy, "mode", "'manual'");
  guard().check(*app_);
  settle(*app_, guard());
  EXPECT_EQ(gsettings_get(kProxy + ".http", "host"), "'10.9.9.9'");
}

TEST_F(LinuxGuard, TheEngineEndingByItselfClearsTheProxyAndTellsThePage) {
  ASSERT_TRUE(call("set_system_proxy", {{"server", "127.0.0.1:15490"}}).ok());
  auto& flag = *app_->state<SystemProxyState>();
  ASSERT_TRUE(flag.enabled());
  // A newer engine is recorded by the time the main thread gets to it: left alone.
  auto& engine = *app_->state<singbox::SingboxState>();
  struct Handle final : shell::ChildHandle {
    [[nodiscard]] std::uint32_t pid() const override { return 4242; }
    Status kill() override { return Ok(); }
  };
  engine.replace_child(std::make_unique<Handle>());
  host::on_engine_lost(*app_);
  EXPECT_EQ(gsettings_get(kProxy, "mode"), "'manual'");
  EXPECT_TRUE(guard().active());

  engine.clear_child_if(4242);
  engine.engine_lost(4242);  // as the engine's event task tells it
  auto events = call("wait_host_events");
  ASSERT_TRUE(events.ok());
  EXPECT_EQ(events->dump(), R"([{"kind":"engineStopped"}])");
  EXPECT_EQ(gsettings_get(kProxy, "mode"), "'none'");
  EXPECT_FALSE(flag.enabled());
  EXPECT_FALSE(guard().active());
  EXPECT_TRUE(log_.contains(log::Level::Info, log::kSysproxy,
                            "sing-box stopped by itself: clearing the system proxy"));
}

}  // namespace
}  // namespace orvyn::sysproxy
