// Sleep, wake and network changes: what logind's and NetworkManager's signals
// mean, the page's events for them, and the host's source on a private bus
// with fake logind and NetworkManager (tests/tools/fake_system_services.cpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "lib/host.h"
#include "lib/page_events.h"
#include "lib/system_watch.h"
#include "test_support.h"
#include "watch/network_state.h"
#include "watch/system_bus.h"

namespace orvyn::watch {
namespace {

using namespace std::chrono_literals;
using shell::SystemEvent;
using Kind = shell::SystemEvent::Kind;
using orvyn::testing::TempDir;

TEST(NetworkState, NetworkManagersStatesOnlineOfflineOrUnknown) {
  struct Case {
    std::uint32_t state;
    std::optional<bool> online;
  };
  for (const auto& c : std::vector<Case>{{0, std::nullopt},
                                         {10, false},
                                         {20, false},
                                         {30, false},
                                         {40, false},
                                         {50, true},
                                         {60, true},
                                         {70, true},
                                         {71, std::nullopt}}) {
    EXPECT_EQ(nm_online(c.state), c.online) << c.state;
  }
}

TEST(NetworkState, AChangeOfThePrimaryConnectionOrOfBeingOnlineIsAnEvent) {
  const std::string a = "/org/freedesktop/NetworkManager/ActiveConnection/1";
  const std::string b = "/org/freedesktop/NetworkManager/ActiveConnection/2";
  auto state = [](std::uint32_t s, std::string p, bool known = true) {
    return NetworkState{s, std::move(p), known};
  };
  auto network = [](std::optional<bool> online, std::string primary) {
    return SystemEvent{Kind::NetworkChanged, online, std::move(primary)};
  };
  struct Case {
    NetworkState before;
    NetworkState after;
    std::optional<SystemEvent> event;
  };
  for (const auto& c : std::vector<Case>{
           {state(0, "", false), state(70, a), std::nullopt},  // the first reading
           {state(70, a), state(70, a), std::nullopt},
           {state(70, a), state(60, a), std::nullopt},  // still connected
           {state(70, a), state(70, b), network(true, b)},
           {state(70, a), state(20, "/"), network(false, "")},
           {state(20, "/"), state(20, "/"), std::nullopt},
           {state(20, "/"), state(70, a), network(true, a)},
           {state(40, "/"), state(20, "/"), std::nullopt},  // offline both times
           {state(70, a), state(0, a), std::nullopt},       // unknown says nothing
       }) {
    EXPECT_EQ(network_change(c.before, c.after), c.event)
        << c.before.nm_state << " " << c.before.primary << " -> " << c.after.nm_state << " "
        << c.after.primary;
  }
  EXPECT_EQ(sleep_event(true).kind, Kind::WillSleep);
  EXPECT_EQ(sleep_event(false).kind, Kind::DidWake);
}

TEST(NetworkState, ReachabilityFlagsOfTheAnyAddressSayWhetherTheMachineIsOnline) {
  constexpr std::uint32_t kTransient = 1U << 0;
  constexpr std::uint32_t kReachable = 1U << 1;
  constexpr std::uint32_t kRequired = 1U << 2;
  constexpr std::uint32_t kOnTraffic = 1U << 3;
  constexpr std::uint32_t kIntervention = 1U << 4;
  constexpr std::uint32_t kOnDemand = 1U << 5;
  constexpr std::uint32_t kDirect = 1U << 17;
  struct Case {
    std::string name;
    std::uint32_t flags;
    bool online;
  };
  for (const auto& c : std::vector<Case>{
           {"nothing", 0, false},
           {"reachable", kReachable, true},
           {"reachable on the local link", kReachable | kDirect, true},
           {"reachable through a transient connection (a VPN)", kReachable | kTransient, true},
           {"a connection to be made first", kReachable | kRequired, false},
           {"made on traffic by itself", kReachable | kRequired | kOnTraffic, true},
           {"made on demand by itself", kReachable | kRequired | kOnDemand, true},
           {"on demand, but the user must act", kReachable | kRequired | kOnDemand | kIntervention,
            false},
           {"not reachable whatever else", kRequired | kOnTraffic | kDirect, false},
       }) {
    EXPECT_EQ(reachability_online(c.flags), c.online) << c.name;
  }
}

TEST(NetworkState, SeparateNewsOfOneChangeMakeOneEventAndRepeatsNone) {
  auto network = [](std::optional<bool> online, std::string primary) {
    return SystemEvent{Kind::NetworkChanged, online, std::move(primary)};
  };
  // A step: news of the primary interface ("primary"), of reachability ("online") or a flush
  // ("flush"), with what the step should answer.
  struct Step {
    std::string what;
    std::string primary;
    std::optional<bool> online;
    bool schedule = false;             // news: whether a flush is to be scheduled
    std::optional<SystemEvent> event;  // flush: the event reported
  };
  struct Case {
    std::string name;
    NetworkReading start;
    std::vector<Step> steps;
  };
  auto primary = [](std::string name, bool schedule) {
    return Step{"primary", std::move(name), std::nullopt, schedule, std::nullopt};
  };
  auto online = [](std::optional<bool> up, bool schedule) {
    return Step{"online", "", up, schedule, std::nullopt};
  };
  auto flush = [](std::optional<SystemEvent> event) {
    return Step{"flush", "", std::nullopt, false, std::move(event)};
  };
  const std::vector<Case> cases = {
      {"Wi-Fi off: the interface goes, then reachability: one event",
       {true, "en0"},
       {primary("", true), online(false, false), flush(network(false, ""))}},
      {"Wi-Fi to Ethernet", {true, "en0"}, {primary("en1", true), flush(network(true, "en1"))}},
      {"the first callbacks only repeat the start: nothing",
       {true, "en0"},
       {online(true, true), primary("en0", false), flush(std::nullopt)}},
      {"gone and back within the settle time: nothing",
       {true, "en0"},
       {primary("", true), primary("en0", false), flush(std::nullopt)}},
      {"offline at the start, then online",
       {false, ""},
       {online(true, true), primary("en0", false), flush(network(true, "en0"))}},
      {"reachability alone",
       {true, "en0"},
       {online(false, true), flush(network(false, "en0")), online(false, true), flush(std::nullopt),
        online(true, true), flush(network(true, "en0"))}},
      {"unknown at the start: a reachability that says nothing new of the primary is no event",
       {std::nullopt, "en0"},
       {online(true, true), flush(std::nullopt), online(false, true),
        flush(network(false, "en0"))}},
      {"each flush ends a round: the next news schedules again",
       {true, "en0"},
       {primary("en1", true), flush(network(true, "en1")), primary("en0", true),
        flush(network(true, "en0"))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkChanges changes;
    changes.start(c.start);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i) + ": " + s.what);
      if (s.what == "primary") {
        EXPECT_EQ(changes.set_primary(s.primary), s.schedule);
      } else if (s.what == "online") {
        EXPECT_EQ(changes.set_online(s.online), s.schedule);
      } else {
        EXPECT_EQ(changes.flush(), s.event);
      }
    }
  }
}

TEST(NetworkState, NewsBeforeTheStartAreNotReported) {
  NetworkChanges changes;
  EXPECT_FALSE(changes.set_primary("en0"));
  EXPECT_FALSE(changes.set_online(true));
  EXPECT_EQ(changes.flush(), std::nullopt);
  changes.start({false, ""});
  EXPECT_TRUE(changes.set_online(true));
  EXPECT_EQ(changes.flush(), (SystemEvent{Kind::NetworkChanged, true, ""}));
}

TEST(SystemWatch, ThePageHearsEachEventAsAKindAndWhetherTheNetworkIsUp) {
  EXPECT_EQ(host::page_event_of({Kind::WillSleep, {}, {}}).dump(), R"({"kind":"sleep"})");
  EXPECT_EQ(host::page_event_of({Kind::DidWake, {}, {}}).dump(), R"({"kind":"wake"})");
  EXPECT_EQ(host::page_event_of({Kind::NetworkChanged, true, "en0"}).dump(),
            R"({"kind":"network","online":true})");
  EXPECT_EQ(host::page_event_of({Kind::NetworkChanged, std::nullopt, ""}).dump(),
            R"({"kind":"network","online":null})");

  TempDir dir;
  auto app = orvyn::testing::make_app(dir.path());
  host::register_managed_state(*app);
  host::on_system_event(*app, {Kind::DidWake, {}, {}});  // what the macOS shell calls
  EXPECT_EQ(app->state<host::PageEvents>()->waiting(), 1U);
}

/// A program with a pipe to its standard input and one from its standard output.
class Piped {
 public:
  explicit Piped(std::vector<std::string> argv) {
    int in[2];
    int out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> args;
      for (auto& a : argv) {
        args.push_back(a.data());
      }
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~Piped() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    std::fclose(to_);
    std::fclose(from_);
  }
  Piped(const Piped&) = delete;
  Piped& operator=(const Piped&) = delete;

  void send(const std::string& line) {
    std::fprintf(to_, "%s\n", line.c_str());
    std::fflush(to_);
  }
  /// The next line it prints, or "" at its end.
  std::string line() {
    char buf[1024];
    if (std::fgets(buf, sizeof buf, from_) == nullptr) {
      return "";
    }
    std::string s(buf);
    while (!s.empty() && s.back() == '\n') {
      s.pop_back();
    }
    return s;
  }
  /// Reads lines until one equals want; false at the end.
  bool expect(const std::string& want) {
    for (std::string l = line(); !l.empty(); l = line()) {
      if (l == want) {
        return true;
      }
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

class PrivateSystemBus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access("/usr/bin/dbus-daemon", X_OK), 0) << "dbus-daemon is missing (package "
                                                          "dbus-daemon)";
    address_ = "unix:path=" + (dir_ / "bus").string();
    daemon_ = std::make_unique<Piped>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--print-address=1", "--address=" + address_});
    ASSERT_FALSE(daemon_->line().empty()) << "the private bus did not start";
    services_ = std::make_unique<Piped>(
        std::vector<std::string>{ORVYN_FAKE_SYSTEM_SERVICES_PATH, address_});
    ASSERT_EQ(services_->line(), "ready");
  }

  /// The source, once it has read NetworkManager's state (so its subscriptions are in place).
  void listen() {
    source_ = start_system_event_source(address_, [this](const SystemEvent& e) {
      std::lock_guard lock(mu_);
      events_.push_back(e);
      cv_.notify_all();
    });
    ASSERT_TRUE(services_->expect("asked")) << "the source never asked NetworkManager";
  }

  /// The next event, within 10 s.
  std::optional<SystemEvent> next() {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, 10s, [this] { return !events_.empty(); })) {
      return std::nullopt;
    }
    auto e = events_.front();
    events_.pop_front();
    return e;
  }

  void command(const std::string& line) {
    services_->send(line);
    ASSERT_TRUE(services_->expect("ok")) << line;
  }

  TempDir dir_;
  std::string address_;
  std::unique_ptr<Piped> daemon_;
  std::unique_ptr<Piped> services_;
  std::unique_ptr<SystemEventSource> source_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<SystemEvent> events_;
};

TEST_F(PrivateSystemBus, SleepWakeAndNetworkChangesFromLogindAndNetworkManager) {
  listen();
  const std::string wifi = "/org/freedesktop/NetworkManager/ActiveConnection/1";
  const std::string cable = "/org/freedesktop/NetworkManager/ActiveConnection/7";
  command("sleep");
  EXPECT_EQ(next(), (SystemEvent{Kind::WillSleep, {}, {}}));
  command("wake");
  EXPECT_EQ(next(), (SystemEvent{Kind::DidWake, {}, {}}));
  command("network 20 /");
  EXPECT_EQ(next(), (SystemEvent{Kind::NetworkChanged, false, ""}));
  command("network 70 " + cable);
  EXPECT_EQ(next(), (SystemEvent{Kind::NetworkChanged, true, cable}));
  command("network 60 " + cable);  // still connected, same primary: no event
  command("network 70 " + wifi);
  EXPECT_EQ(next(), (SystemEvent{Kind::NetworkChanged, true, wifi}));
}

TEST_F(PrivateSystemBus, ASignalFromAnyoneButLogindIsNotHeard) {
  listen();
  auto forged =
      shell::run_program("/usr/bin/gdbus",
                         {"emit", "--address", address_, "--object-path", "/org/freedesktop/login1",
                          "--signal", "org.freedesktop.login1.Manager.PrepareForSleep", "true"},
                         10s);
  ASSERT_TRUE(forged && forged->success()) << (forged ? forged->err : forged.error());
  command("wake");
  EXPECT_EQ(next(), (SystemEvent{Kind::DidWake, {}, {}}));
}

TEST(SystemBus, NoBusIsLoggedAndNothingIsHeard) {
  orvyn::testing::LogRecorder logs;
  TempDir dir;
  {
    auto source = start_system_event_source("unix:path=" + (dir / "none").string(), {});
    for (int i = 0; i < 200 && logs.records().empty(); ++i) {
      std::this_thread::sleep_for(10ms);
    }
  }
  ASSERT_FALSE(logs.records().empty());
  EXPECT_TRUE(logs.records()[0].message.ends_with(": sleep, wake and network changes go unnoticed"))
      << logs.records()[0].message;
}

}  // namespace
}  // namespace orvyn::watch
