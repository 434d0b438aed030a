// The root TUN start: the wrappers run for real with /bin/sh in a temporary folder against fake
// system tools and a fake engine, and the host's side of the start (route lookup, the prompt,
// the pid wait, the failure texts) against fake prompts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "fake_networksetup.h"
#include "lib/text.h"
#include "singbox/elevated_run.h"
#include "singbox/supervisor.h"
#include "singbox/tun.h"
#include "singbox/tun_launch.h"
#include "singbox/tun_options.h"
#include "singbox/tun_route.h"
#include "singbox/tun_wrapper.h"
#include "singbox_support.h"

namespace orvyn::singbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::eventually;
using testing::fake_engine;
using testing::fake_tool;
using testing::FakeClock;
using testing::FakeNetworksetup;
using testing::LogRecorder;
using testing::make_app;
using testing::read_file;
using testing::TempDir;
using testing::tool_calls;
using testing::write_file;
using testing::write_script;
using Calls = std::vector<std::vector<std::string>>;

const fs::path kFakes = fs::path(ORVYN_SOURCE_DIR) / "tests" / "fakes";

// ---------------------------------------------------------------------------------------------
// Pure parts.

TEST(TunRoute, PhysicalDefaultRouteOrNothing) {
  struct Case {
    std::string output;
    std::string iface;
    std::string gateway;
  };
  const std::vector<Case> cases = {
      {"   route to: default\ndestination: default\n       mask: default\n    gateway: "
       "192.168.1.1\n"
       "  interface: en0\n      flags: <UP,GATEWAY,DONE,STATIC,PRCLONING>\n",
       "en0", "192.168.1.1"},
      {"gateway: 10.0.0.1\r\ninterface: en1\r\n", "en1", "10.0.0.1"},           // CRLF
      {"interface: en0\ngateway: 1.1.1.1\ninterface: en5\ngateway: 2.2.2.2\n",  // later lines win
       "en5", "2.2.2.2"},
      {"interface: en0\n", "", ""},                                  // no gateway
      {"gateway: 192.168.1.1\n", "", ""},                            // no interface
      {"gateway: 10.0.0.1\ninterface: utun3\n", "", ""},             // a tunnel is not physical
      {"interface: en0\ngateway:   \n", "", ""},                     // an empty gateway is none
      {"interface:\ngateway: 10.0.0.1\n", "", ""},                   // an empty interface too
      {"route: writing to routing socket: not in table\n", "", ""},  // no default route
      {"", "", ""},
  };
  for (const auto& c : cases) {
    auto route = parse_default_route(c.output);
    EXPECT_EQ(route.iface, c.iface) << c.output;
    EXPECT_EQ(route.gateway, c.gateway) << c.output;
  }
}

TEST(TunRoute, ARouteToolThatCannotRunGivesNothing) {
  shell::PosixProcessRunner tools(
      shell::ToolPaths::system_defaults().with(shell::Tool::Route, "/nonexistent/route"));
  auto route = find_default_route(tools);
  EXPECT_EQ(route.iface, "");
  EXPECT_EQ(route.gateway, "");
}

TEST(TunPidFile, ParsesTheWrappersPidFile) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> pid;
  };
  const std::vector<Case> cases = {
      {"4242\n", 4242},
      {"+4242\n", 4242},
      {"  17  \r\n", 17},
      {"4294967295", 0xFFFFFFFFU},
      {"4294967296", std::nullopt},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"+", std::nullopt},
      {"-5", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {"++3", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_tun_pid(c.text), c.pid) << "'" << c.text << "'";
  }
}

TEST(TunStartFailure, TheMessageWithTheLastFiveLogLines) {
  TempDir dir;
  const auto log = dir / "singbox-tun.log";
  EXPECT_EQ(macos_tun_start_failure(log, "TUN 启动超时（未获得 sing-box pid）"),
            "TUN 启动超时（未获得 sing-box pid）");  // no log
  write_file(log, "\n  \r\n");
  EXPECT_EQ(macos_tun_start_failure(log, "m"), "m");  // blank lines only
  write_file(log, "one\r\ntwo\nthree\nfour\nfive\nsix\nseven");
  EXPECT_EQ(macos_tun_start_failure(log, "sing-box 启动后立即退出"),
            "sing-box 启动后立即退出:\nthree\nfour\nfive\nsix\nseven");
  write_file(log, "only\n");
  EXPECT_EQ(macos_tun_start_failure(log, "m"), "m:\nonly");
}

TEST(TunWrapperCommand, PromptUnlessTheHostIsRoot) {
  const fs::path script = "/Users/O'Brien/Library/Application Support/ORVYNJS/tun-up.sh";
  const std::string command =
      R"(/bin/sh '/Users/O'\''Brien/Library/Application Support/ORVYNJS/tun-up.sh')";
  auto mac_user = macos_wrapper_command(script, false);
  EXPECT_EQ(mac_user.tool, shell::Tool::Osascript);
  EXPECT_EQ(mac_user.args, (std::vector<std::string>{"-e", elevated_script(command)}));
  EXPECT_EQ(mac_user.args[1], R"(do shell script "/bin/sh '/Users/O'\\''Brien/Library/Application )"
                              R"(Support/ORVYNJS/tun-up.sh'" with administrator privileges)");
  auto mac_root = macos_wrapper_command(script, true);
  EXPECT_EQ(mac_root.tool, shell::Tool::Sh);
  EXPECT_EQ(mac_root.args, (std::vector<std::string>{"-c", command}));

  auto linux_user = linux_wrapper_command(script, false);
  EXPECT_EQ(linux_user.tool, shell::Tool::Pkexec);
  EXPECT_EQ(linux_user.args, (std::vector<std::string>{"/bin/sh", script.string()}));
  auto linux_root = linux_wrapper_command(script, true);
  EXPECT_EQ(linux_root.tool, shell::Tool::Sh);
  EXPECT_EQ(linux_root.args, (std::vector<std::string>{script.string()}));
}

TunWrapperValues sample_values() {
  TunWrapperValues v;
  v.sing_box = "/Applications/ORVYN.app/Contents/MacOS/sing-box";
  v.config = "/Users/O'Brien/data/config.json";
  v.work_dir = "/Users/O'Brien/data";
  v.pid_file = "/Users/O'Brien/data/tun.pid";
  v.stop_flag = "/Users/O'Brien/data/tun.stop";
  v.log_file = "/Users/O'Brien/data/singbox-tun.log";
  v.dns_backup = "/Users/O'Brien/data/dns-backup.txt";
  v.app_pid = 321;
  v.iface = "en0";
  v.gateway = "/usr/bin/pkill ";  // a value is never taken for a tool
  return v;
}

TEST(TunWrapperScript, EveryValueIsShellQuotedInItsPlace) {
  const std::string script = macos_tun_wrapper(sample_values());
  const std::string head =
      "#!/bin/sh\n"
      "# ORVYNJS TUN wrapper：由 osascript 以 root 执行，托管 sing-box 生命周期。\n"
      "set -u\n"
      "\n"
      "SING_BOX='/Applications/ORVYN.app/Contents/MacOS/sing-box'\n"
      "CONFIG='/Users/O'\\''Brien/data/config.json'\n"
      "WORK_DIR='/Users/O'\\''Brien/data'\n"
      "PID_FILE='/Users/O'\\''Brien/data/tun.pid'\n"
      "STOP_FLAG='/Users/O'\\''Brien/data/tun.stop'\n"
      "LOG_FILE='/Users/O'\\''Brien/data/singbox-tun.log'\n"
      "DNS_BACKUP='/Users/O'\\''Brien/data/dns-backup.txt'\n"
      "TAB=$(printf '\\t')\n"
      "APP_PID='321'\n"
      "IFACE='en0'\n"
      "GATEWAY='/usr/bin/pkill '\n"
      "\n";
  EXPECT_EQ(script.substr(0, head.size()), head);
  EXPECT_TRUE(
      script.ends_with("  rm -f \"$STOP_FLAG\" \"$PID_FILE\"\n) </dev/null >/dev/null 2>&1 &\n"));
  EXPECT_EQ(script.find("{}"), std::string::npos);

  const std::string linux_script = linux_tun_wrapper(sample_values());
  EXPECT_NE(linux_script.find("\nCONFIG='/Users/O'\\''Brien/data/config.json'\n"),
            std::string::npos);
  EXPECT_NE(linux_script.find("\nAPP_PID='321'\n"), std::string::npos);
  EXPECT_EQ(linux_script.find("{}"), std::string::npos);
}

TEST(TunWrapperScript, ToolsPutElsewhereReplaceEveryUseAndNothingElse) {
  const WrapperTools tools = {{"networksetup", "/tmp/fake tools/networksetup"},
                              {"pkill", "/tmp/fake tools/pkill"}};
  const std::string standard = macos_tun_wrapper(sample_values());
  const std::string faked = macos_tun_wrapper(sample_values(), tools);
  EXPECT_NE(standard.find("/usr/sbin/networksetup -listallnetworkservices"), std::string::npos);
  EXPECT_EQ(faked.find("/usr/sbin/networksetup"), std::string::npos);
  EXPECT_NE(faked.find("\n  '/tmp/fake tools/networksetup' -listallnetworkservices"),
            std::string::npos);
  EXPECT_NE(faked.find("servers=$('/tmp/fake tools/networksetup' -getdnsservers"),
            std::string::npos);
  EXPECT_NE(faked.find("\n'/tmp/fake tools/pkill' -x sing-box 2>/dev/null\n"), std::string::npos);
  EXPECT_NE(faked.find("\nGATEWAY='/usr/bin/pkill '\n"), std::string::npos);  // the value stays
  EXPECT_NE(faked.find("/sbin/route add -ifscope"), std::string::npos);       // not replaced
}

// ---------------------------------------------------------------------------------------------
// The wrappers run for real.

/// A home folder whose name would break out of a bare single-quoted value (and run a command).
constexpr const char* kAwkwardHome = "O'Brien $(touch PWNED) `touch PWNED`";

/// A fake elevation tool (tests/fakes/<name>) with its answer, its call log and the subreaper.
fs::path fake_elevation(const fs::path& dir, const std::string& name, const std::string& answer) {
  return write_script(dir / name, "FAKE_ELEVATION_ANSWER='" + answer + "' FAKE_ELEVATION_LOG='" +
                                      (dir / (name + ".log")).string() + "' FAKE_SUBREAPER='" +
                                      ORVYN_SUBREAPER_PATH + "' exec '" + (kFakes / name).string() +
                                      "' \"$@\"\n");
}

/// Services as the fake networksetup keeps them: Wi-Fi with two DNS servers, Ethernet with
/// none, and a disabled Bluetooth service that is never touched.
json sample_services() {
  return {{"services",
           {{{"name", "Wi-Fi"}, {"dns", {"1.1.1.1", "8.8.8.8"}}},
            {{"name", "Ethernet"}},
            {{"name", "Bluetooth PAN"}, {"enabled", false}, {"dns", {"9.9.9.9"}}}}}};
}

std::vector<std::string> dns_of(const FakeNetworksetup& ns, const std::string& service) {
  return ns.find(service).at("dns").get<std::vector<std::string>>();
}

/// A temporary world for the wrappers: fake system tools in tools/, the host's folders under a
/// home whose name needs quoting (data/ is the working directory; the engine lives in bin/).
struct WrapperWorld {
  TempDir dir;
  fs::path tools = dir / "tools";
  fs::path home = dir / kAwkwardHome;
  fs::path data = home / "data";
  fs::path bin = home / "bin";
  FakeNetworksetup networksetup;

  explicit WrapperWorld(const json& services = sample_services())
      : networksetup(dir / "tools", services) {
    fs::create_directories(data);
    fake_engine(bin);
    for (const char* name : {"pkill", "route", "dscacheutil", "killall", "pgrep"}) {
      fake_tool(tools, name);
    }
  }

  WrapperTools wrapper_tools() const {
    WrapperTools t = {{"networksetup", networksetup.path().string()}};
    for (const char* name : {"pkill", "route", "dscacheutil", "killall", "pgrep"}) {
      t[name] = (tools / name).string();
    }
    return t;
  }

  TunWrapperValues values(std::uint32_t app_pid, const DefaultRoute& route = {}) const {
    TunRun run;
    run.dir = data;
    run.engine = bin / "sing-box";
    run.config = data / "config.json";
    run.pid_file = data / "tun.pid";
    run.stop_flag = data / "tun.stop";
    run.log_file = data / "singbox-tun.log";
    run.dns_backup = data / "dns-backup.txt";
    TunWrapperValues v = run.wrapper_values(app_pid);
    v.iface = route.iface;
    v.gateway = route.gateway;
    return v;
  }

  /// Writes the script and runs it with /bin/sh, as root would; its orphans (engine, guard) are
  /// reaped when they end.
  int run(const std::string& script) const {
    write_file(data / "tun-up.sh", script);
    auto ran = shell::run_program(ORVYN_SUBREAPER_PATH, {"/bin/sh", (data / "tun-up.sh").string()},
                                  std::chrono::seconds(60));
    EXPECT_TRUE(ran.ok());
    EXPECT_EQ(ran->err, "");
    return ran->code.value_or(-1);
  }

  void engine_script(const std::string& body) const { write_file(data / "config.json", body); }
  [[nodiscard]] Calls calls(const std::string& tool) const { return tool_calls(tools, tool); }
  [[nodiscard]] std::uint32_t pid() const {
    return parse_tun_pid(read_file(data / "tun.pid")).value_or(0);
  }
  [[nodiscard]] bool pid_file_gone() const { return !fs::exists(data / "tun.pid"); }
  /// The engine runs in the background: waits until it has recorded itself.
  [[nodiscard]] bool engine_recorded() const {
    return eventually([&] {
      return read_file(data / "engine.pids").ends_with("\n") &&
             read_file(data / "engine.args").ends_with(data.string() + "\n");
    });
  }
};

/// A process that stands for the host: ends when killed, and is reaped at once.
struct StandInHost {
  pid_t pid = fork();
  StandInHost() {
    if (pid == 0) {
      pause();
      _exit(0);
    }
  }
  ~StandInHost() { end(); }
  void end() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
};

const std::string kLongEngine = "echo engine up; echo engine warning >&2; exec sleep 1000\n";

TEST(TunMacosWrapper, FirstRunSetsTheGatewayDnsAndTheStopFlagRestoresEverything) {
  WrapperWorld w;
  w.engine_script(kLongEngine);
  ASSERT_EQ(w.run(macos_tun_wrapper(
                w.values(static_cast<std::uint32_t>(getpid()), {"en0", "192.168.1.1"}),
                w.wrapper_tools())),
            0);
  const std::uint32_t pid = w.pid();
  ASSERT_NE(pid, 0U);
  ASSERT_TRUE(w.engine_recorded());
  EXPECT_EQ(read_file(w.data / "engine.pids"), std::to_string(pid) + "\n");
  EXPECT_EQ(read_file(w.data / "engine.args"),
            "run\n-c\n" + (w.data / "config.json").string() + "\n-D\n" + w.data.string() + "\n");
  EXPECT_FALSE(fs::exists(fs::current_path() / "PWNED"));
  EXPECT_FALSE(fs::exists(w.data / "PWNED"));
  EXPECT_TRUE(macos_pid_alive(pid));
  EXPECT_TRUE(eventually([&] {
    return read_file(w.data / "singbox-tun.log").find("engine warning") != std::string::npos;
  }));
  EXPECT_EQ(w.calls("pkill"), (Calls{{"-x", "sing-box"}}));
  EXPECT_EQ(w.calls("route"), (Calls{{"add", "-ifscope", "en0", "default", "192.168.1.1"}}));
  EXPECT_EQ(read_file(w.data / "dns-backup.txt"), "Wi-Fi\t1.1.1.1 8.8.8.8 \nEthernet\tEmpty\n");
  EXPECT_EQ(dns_of(w.networksetup, "Wi-Fi"), (std::vector<std::string>{"172.19.0.1"}));
  EXPECT_EQ(dns_of(w.networksetup, "Ethernet"), (std::vector<std::string>{"172.19.0.1"}));
  EXPECT_EQ(dns_of(w.networksetup, "Bluetooth PAN"), (std::vector<std::string>{"9.9.9.9"}));
  EXPECT_EQ(w.calls("dscacheutil"), (Calls{{"-flushcache"}}));
  EXPECT_EQ(w.calls("killall"), (Calls{{"-HUP", "mDNSResponder"}}));

  write_file(w.data / "tun.stop", "1");
  ASSERT_TRUE(eventually([&] { return w.pid_file_gone(); }));
  // The pid file goes last: everything else is already back.
  EXPECT_FALSE(fs::exists(w.data / "tun.stop"));
  EXPECT_FALSE(fs::exists(w.data / "dns-backup.txt"));
  EXPECT_EQ(dns_of(w.networksetup, "Wi-Fi"), (std::vector<std::string>{"1.1.1.1", "8.8.8.8"}));
  EXPECT_EQ(dns_of(w.networksetup, "Ethernet"), std::vector<std::string>{});
  EXPECT_EQ(dns_of(w.networksetup, "Bluetooth PAN"), (std::vector<std::string>{"9.9.9.9"}));
  EXPECT_EQ(w.calls("route"), (Calls{{"add", "-ifscope", "en0", "default", "192.168.1.1"},
                                     {"delete", "-ifscope", "en0", "default", "192.168.1.1"}}));
  EXPECT_EQ(w.calls("dscacheutil").size(), 2U);
  EXPECT_EQ(w.calls("killall").size(), 2U);
  EXPECT_TRUE(eventually([&] { return !macos_pid_alive(pid); }));
}

TEST(TunMacosWrapper, ABackupLeftByACrashedRunIsKeptAndUsed) {
  json services = sample_services();
  services["services"][0]["dns"] = {"172.19.0.1"};  // what the crashed run left behind
  WrapperWorld w(services);
  const std::string backup = "Wi-Fi\t9.9.9.9 149.112.112.112 \n";
  write_file(w.data / "dns-backup.txt", backup);
  w.engine_script(kLongEngine);
  StandInHost host;
  ASSERT_EQ(
      w.run(macos_tun_wrapper(w.values(static_cast<std::uint32_t>(host.pid)), w.wrapper_tools())),
      0);
  const std::uint32_t pid = w.pid();
  EXPECT_EQ(read_file(w.data / "dns-backup.txt"), backup);
  EXPECT_EQ(dns_of(w.networksetup, "Wi-Fi"), (std::vector<std::string>{"172.19.0.1"}));
  EXPECT_EQ(dns_of(w.networksetup, "Ethernet"), std::vector<std::string>{});  // not in the backup

  // The host disappears without a stop: the guard cleans up the same way.
  host.end();
  ASSERT_TRUE(eventually([&] { return w.pid_file_gone(); }));
  EXPECT_FALSE(fs::exists(w.data / "dns-backup.txt"));
  EXPECT_EQ(dns_of(w.networksetup, "Wi-Fi"),
            (std::vector<std::string>{"9.9.9.9", "149.112.112.112"}));
  EXPECT_TRUE(eventually([&] { return !macos_pid_alive(pid); }));
  // No physical route was known (a utun default route gives none): no scoped route either way.
  EXPECT_TRUE(w.calls("route").empty());
}

TEST(TunLinuxWrapper, TheGuardEndsTheEngineWithSigtermOnTheStopFlagOrWhenTheHostIsGone) {
  for (const bool by_flag : {true, false}) {
    SCOPED_TRACE(by_flag ? "stop flag" : "host gone");
    WrapperWorld w;
    w.engine_script(
        "trap 'echo term > \"$5/engine.term\"; exit 0' TERM\n"
        "echo engine up\nwhile :; do sleep 0.1; done\n");
    StandInHost host;
    ASSERT_EQ(
        w.run(linux_tun_wrapper(w.values(static_cast<std::uint32_t>(host.pid)), w.wrapper_tools())),
        0);
    const std::uint32_t pid = w.pid();
    ASSERT_NE(pid, 0U);
    ASSERT_TRUE(w.engine_recorded());
    EXPECT_EQ(read_file(w.data / "engine.pids"), std::to_string(pid) + "\n");
    EXPECT_EQ(read_file(w.data / "engine.args"),
              "run\n-c\n" + (w.data / "config.json").string() + "\n-D\n" + w.data.string() + "\n");
    EXPECT_EQ(w.calls("pgrep"), (Calls{{"-U", "0", "-x", "sing-box"}}));
    EXPECT_TRUE(eventually([&] {
      return read_file(w.data / "singbox-tun.log").find("engine up") != std::string::npos;
    }));
    EXPECT_FALSE(fs::exists(w.home / "PWNED"));
    EXPECT_TRUE(macos_pid_alive(pid));

    if (by_flag) {
      write_file(w.data / "tun.stop", "1");
    } else {
      host.end();
    }
    ASSERT_TRUE(eventually([&] { return w.pid_file_gone(); }));
    EXPECT_FALSE(fs::exists(w.data / "tun.stop"));
    EXPECT_EQ(read_file(w.data / "engine.term"), "term\n");  // asked to close, not killed outright
    EXPECT_TRUE(eventually([&] { return !macos_pid_alive(pid); }));
  }
}

/// A copy of sleep(1) named sing-box in dir, running; its /proc exe is that copy.
pid_t run_engine_copy(const fs::path& dir) {
  fs::create_directories(dir);
  fs::copy_file("/bin/sleep", dir / "sing-box", fs::copy_options::overwrite_existing);
  pid_t pid = fork();
  if (pid == 0) {
    execl((dir / "sing-box").c_str(), "sing-box", "1000", nullptr);
    _exit(127);
  }
  return pid;
}

TEST(TunLinuxWrapper, EndsOnlyTheLeftoverEnginesOfThisClientsOwnProgram) {
  WrapperWorld w;
  fs::remove(w.bin / "sing-box");
  const pid_t ours = run_engine_copy(w.bin);
  const pid_t other = run_engine_copy(w.dir / "elsewhere");  // e.g. a system service's engine
  ASSERT_TRUE(eventually([&] {
    return fs::read_symlink("/proc/" + std::to_string(ours) + "/exe") == w.bin / "sing-box" &&
           fs::read_symlink("/proc/" + std::to_string(other) + "/exe") ==
               w.dir / "elsewhere" / "sing-box";
  }));
  fake_tool(w.tools, "pgrep",
            "echo " + std::to_string(ours) + "; echo " + std::to_string(other) + "\n");
  w.engine_script("");
  ASSERT_EQ(
      w.run(linux_tun_wrapper(w.values(static_cast<std::uint32_t>(getpid())), w.wrapper_tools())),
      0);
  int status = 0;
  ASSERT_EQ(waitpid(ours, &status, 0), ours);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(waitpid(other, &status, WNOHANG), 0);  // still running
  ::kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  EXPECT_TRUE(eventually([&] { return w.pid_file_gone(); }));  // the copy of sleep exits at once
}

// ---------------------------------------------------------------------------------------------
// The host's TUN start with fake prompts.

::testing::AssertionResult started_ok(shell::App& app, SingboxState& state, bool tun_mode) {
  auto started = start_singbox(app, state, tun_mode);
  if (started.ok()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << started.error();
}

/// An app for TUN starts: fake prompts (osascript, pkexec), a fake route lookup answering en0,
/// the fake networksetup, a recording pkill for the host's own orphan kill, and the wrapper's
/// tools in the world.
struct TunApp {
  WrapperWorld world;
  std::unique_ptr<shell::HeadlessApp> app;
  SingboxState state;

  TunApp(Platform platform, const std::string& answer, bool host_is_root = false,
         shell::Clock* clock = nullptr) {
    const fs::path& tools = world.tools;
    fake_tool(tools, "host-pkill");
    fake_tool(tools, "host-route", "printf 'gateway: 192.168.1.1\\ninterface: en0\\n'\n");
    shell::HeadlessOptions o;
    o.tools = world.networksetup.tool_paths()
                  .with(shell::Tool::Pkill, (tools / "host-pkill").string())
                  .with(shell::Tool::Route, (tools / "host-route").string())
                  .with(shell::Tool::Osascript, fake_elevation(tools, "osascript", answer).string())
                  .with(shell::Tool::Pkexec, fake_elevation(tools, "pkexec", answer).string())
                  .with(shell::Tool::Sh, fake_tool(tools, "sh",
                                                   std::string("exec '") + ORVYN_SUBREAPER_PATH +
                                                       "' /bin/sh \"$@\"\n")
                                             .string());
    o.clock = clock;
    app = make_app(world.home, std::move(o));
    TunOptions options;
    options.platform = platform;
    options.wrapper_tools = world.wrapper_tools();
    options.host_is_root = host_is_root;
    app->states().manage<TunOptions>(options);
  }
  ~TunApp() {
    // Whatever still runs ends through its guard.
    write_file(world.data / "tun.stop", "1");
    eventually([&] { return world.pid_file_gone(); });
  }
  TunApp(const TunApp&) = delete;
  TunApp& operator=(const TunApp&) = delete;

  [[nodiscard]] std::vector<std::string> prompts(const std::string& tool) const {
    std::vector<std::string> lines;
    const std::string text = read_file(world.tools / (tool + ".log"));
    for (auto line : split_lines(text)) {
      lines.emplace_back(line);
    }
    return lines;
  }
};

TEST(TunStart, MacosStartsTheRootEngineBehindThePromptAndTheStopRestoresTheNetwork) {
  TunApp t(Platform::Macos, "allow");
  t.world.engine_script(kLongEngine);
  t.state.update_last_error([](auto& slot) { slot = "earlier"; });
  LogRecorder logs;
  ASSERT_TRUE(started_ok(*t.app, t.state, true));
  const std::uint32_t pid = t.world.pid();
  auto status = singbox_status(t.state);
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.pid, pid);
  EXPECT_EQ(status.last_error, std::nullopt);
  EXPECT_TRUE(
      logs.contains(log::Level::Info, log::kSingbox, "starting sing-box (TUN) via root wrapper"));
  EXPECT_TRUE(logs.contains(log::Level::Info, log::kSingbox,
                            "sing-box (TUN, root) started pid=" + std::to_string(pid)));
  const std::string command = "/bin/sh " + shell_quote((t.world.data / "tun-up.sh").string());
  EXPECT_EQ(t.prompts("osascript"), std::vector<std::string>{elevated_script(command)});
  EXPECT_EQ(t.world.calls("host-route"), (Calls{{"-n", "get", "default"}}));
  EXPECT_EQ(t.world.calls("route"), (Calls{{"add", "-ifscope", "en0", "default", "192.168.1.1"}}));
  EXPECT_EQ(dns_of(t.world.networksetup, "Wi-Fi"), (std::vector<std::string>{"172.19.0.1"}));
  EXPECT_TRUE(fs::exists(t.world.data / "box.log"));  // the user's, before root appends to it

  stop_singbox(*t.app, t.state);
  EXPECT_TRUE(logs.contains(log::Level::Info, log::kSingbox,
                            "sing-box (TUN, root) stopped and network restored"));
  EXPECT_TRUE(t.world.pid_file_gone());
  EXPECT_EQ(dns_of(t.world.networksetup, "Wi-Fi"),
            (std::vector<std::string>{"1.1.1.1", "8.8.8.8"}));
  EXPECT_FALSE(singbox_status(t.state).running);
  EXPECT_TRUE(eventually([&] { return !macos_pid_alive(pid); }));
}

TEST(TunStart, LinuxStartsTheRootEngineThroughPkexecAndStops) {
  TunApp t(Platform::Other, "allow");
  t.world.engine_script(kLongEngine);
  write_file(t.world.data / "box.log", "earlier engine lines\n");
  LogRecorder logs;
  ASSERT_TRUE(started_ok(*t.app, t.state, true));
  const std::uint32_t pid = t.world.pid();
  EXPECT_EQ(singbox_status(t.state).pid, pid);
  EXPECT_EQ(t.prompts("pkexec"),
            std::vector<std::string>{"/bin/sh " + (t.world.data / "tun-up.sh").string()});
  EXPECT_TRUE(t.prompts("osascript").empty());
  EXPECT_TRUE(t.world.calls("host-route").empty());
  EXPECT_TRUE(t.world.networksetup.calls().empty());
  EXPECT_EQ(read_file(t.world.data / "box.log"), "earlier engine lines\n");  // kept as it was

  stop_singbox(*t.app, t.state);
  EXPECT_TRUE(logs.contains(log::Level::Info, log::kSingbox,
                            "sing-box (TUN, root) stopped and network restored"));
  EXPECT_FALSE(singbox_status(t.state).running);
  EXPECT_TRUE(eventually([&] { return !macos_pid_alive(pid); }));
}

TEST(TunStart, ARootHostRunsTheWrapperWithoutAPrompt) {
  for (const Platform platform : {Platform::Macos, Platform::Other}) {
    TunApp t(platform, "cancel", /*host_is_root=*/true);
    t.world.engine_script(kLongEngine);
    ASSERT_TRUE(started_ok(*t.app, t.state, true));
    EXPECT_TRUE(singbox_status(t.state).running);
    EXPECT_TRUE(t.prompts("osascript").empty());
    EXPECT_TRUE(t.prompts("pkexec").empty());
    const std::string script = (t.world.data / "tun-up.sh").string();
    const Calls want = platform == Platform::Macos ? Calls{{"-c", "/bin/sh " + shell_quote(script)}}
                                                   : Calls{{script}};
    EXPECT_EQ(t.world.calls("sh"), want);
    stop_singbox(*t.app, t.state);
    EXPECT_TRUE(t.world.pid_file_gone());
  }
}

TEST(TunStart, NoAuthorisationLeavesNothingRunningOrChanged) {
  struct Case {
    Platform platform;
    std::string answer;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {Platform::Macos, "cancel",
       "tun wrapper failed: 0:90: execution error: User canceled. (-128)"},
      {Platform::Other, "cancel",
       "tun wrapper failed: Error executing command as another user: Request dismissed"},
      {Platform::Other, "no-agent",
       "tun wrapper failed: Error executing command as another user: No authentication agent "
       "found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    TunApp t(c.platform, c.answer);
    t.world.engine_script(kLongEngine);
    t.state.update_last_error([](auto& slot) { slot = "earlier"; });
    LogRecorder logs;
    auto started = start_singbox(*t.app, t.state, true);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "未获得管理员授权，无法开启 TUN 模式");
    EXPECT_TRUE(logs.contains(log::Level::Warn, log::kSingbox, c.warning));
    EXPECT_EQ(t.prompts(c.platform == Platform::Macos ? "osascript" : "pkexec").size(), 1U);
    auto status = singbox_status(t.state);
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.last_error, "earlier");
    EXPECT_FALSE(fs::exists(t.world.data / "engine.pids"));  // no engine ever started
    EXPECT_FALSE(fs::exists(t.world.data / "tun.pid"));
    EXPECT_FALSE(fs::exists(t.world.data / "dns-backup.txt"));
    EXPECT_TRUE(t.world.networksetup.calls().empty());
    EXPECT_TRUE(t.world.calls("route").empty());
  }
}

TEST(TunStart, AnEngineThatExitsAtOnceReportsItsLastLogLines) {
  for (const Platform platform : {Platform::Macos, Platform::Other}) {
    TunApp t(platform, "allow");
    t.world.engine_script(
        "for i in 1 2 3 4 5 6 7; do echo \"FATAL[0000] start service: line $i\" >&2; done\n"
        "exit 1\n");
    auto started = start_singbox(*t.app, t.state, true);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(),
              "sing-box 启动后立即退出:\n"
              "FATAL[0000] start service: line 3\nFATAL[0000] start service: line 4\n"
              "FATAL[0000] start service: line 5\nFATAL[0000] start service: line 6\n"
              "FATAL[0000] start service: line 7");
    EXPECT_FALSE(singbox_status(t.state).running);
    // The guard restores the network by itself once the engine is gone.
    ASSERT_TRUE(eventually([&] { return t.world.pid_file_gone(); }));
    if (platform == Platform::Macos) {
      EXPECT_EQ(dns_of(t.world.networksetup, "Wi-Fi"),
                (std::vector<std::string>{"1.1.1.1", "8.8.8.8"}));
    }
  }
}

TEST(TunStart, FailuresBeforeThePrompt) {
  {
    TunApp t(Platform::Macos, "allow");
    t.world.engine_script("");
    fs::remove(t.world.bin / "sing-box");
    auto started = start_singbox(*t.app, t.state, true);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "缺少 sing-box 二进制 " + (t.world.bin / "sing-box").string());
    EXPECT_TRUE(t.prompts("osascript").empty());
    EXPECT_FALSE(fs::exists(t.world.data / "tun-up.sh"));
  }
  for (const Platform platform : {Platform::Macos, Platform::Other}) {
    TunApp t(platform, "allow");
    t.world.engine_script("");
    for (auto tool : {"osascript", "pkexec"}) {
      fs::remove(t.world.tools / tool);
    }
    auto started = start_singbox(*t.app, t.state, true);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "提权脚本执行失败: No such file or directory");
    EXPECT_FALSE(singbox_status(t.state).running);
  }
}

TEST(TunStart, ThePidIsReadAtOnceThenEvery100msFor3s) {
  // The prompt "succeeds" without running anything: only the pid file tells.
  FakeClock clock;
  TunApp t(Platform::Macos, "allow", false, &clock);
  fake_tool(t.world.tools, "osascript");
  t.world.engine_script("");
  write_file(t.world.data / "singbox-tun.log", "earlier run\r\nstill earlier\r\n");
  auto timed_out = start_singbox(*t.app, t.state, true);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error(), "TUN 启动超时（未获得 sing-box pid）:\nearlier run\nstill earlier");
  std::vector<std::chrono::milliseconds> want{800ms};
  want.insert(want.end(), 30, 100ms);
  EXPECT_EQ(clock.sleeps(), want);

  // An empty file at the first read, then "+pid" with a line feed: read 100 ms later.
  FakeClock clock2;
  TunApp u(Platform::Macos, "allow", false, &clock2);
  const fs::path pid_file = u.world.data / "tun.pid";
  fake_tool(u.world.tools, "osascript", "touch " + shell_quote(pid_file.string()) + "\n");
  u.world.engine_script("");
  const auto me = static_cast<std::uint32_t>(getpid());
  clock2.on_sleep([&](std::chrono::milliseconds elapsed) {
    if (elapsed == 900ms) {
      write_file(pid_file, "+" + std::to_string(me) + "\n");
    }
  });
  ASSERT_TRUE(started_ok(*u.app, u.state, true));
  EXPECT_EQ(clock2.sleeps(), (std::vector<std::chrono::milliseconds>{800ms, 100ms, 500ms}));
  EXPECT_EQ(u.state.take_tun_pid(), me);
  fs::remove(pid_file);  // not a root engine of this test: nothing to stop
}

}  // namespace
}  // namespace orvyn::singbox
