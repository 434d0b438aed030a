// The root TUN start: the wrappers run for real with /bin/sh in a temporary folder against fake
// system tools and a fake engine, and the host's side of the start (route lookup, the prompt,
// the pid wait, the failure texts) against fake prompts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "singbox/elevated_run.h"
#include "singbox/tun.h"
#include "tun_world.h"

namespace orvyn::singbox {
namespace {

using namespace std::chrono_literals;
using namespace tun_world;  // NOLINT(google-build-using-namespace)
using testing::FakeClock;
using testing::LogRecorder;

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

TEST(TunWrapperCommand, RootIsHandedTheTextItselfBehindThePromptUnlessTheHostIsRoot) {
  // Quotes, backslashes and line ends of the text as the wrappers hold them.
  const std::string script = "#!/bin/sh\nA='O'\\''Brien'\nprintf '%s\\t\"%s\"\\n' x y\n";
  auto mac_user = macos_wrapper_command(script, false);
  EXPECT_EQ(mac_user.tool, shell::Tool::Osascript);
  EXPECT_EQ(mac_user.args, (std::vector<std::string>{"-e", elevated_script(script)}));
  EXPECT_EQ(mac_user.args[1],
            "do shell script \"#!/bin/sh\nA='O'\\\\''Brien'\nprintf '%s\\\\t\\\"%s\\\"\\\\n' x "
            "y\n\" with administrator privileges");
  auto mac_root = macos_wrapper_command(script, true);
  EXPECT_EQ(mac_root.tool, shell::Tool::Sh);
  EXPECT_EQ(mac_root.args, (std::vector<std::string>{"-c", script}));

  auto linux_user = linux_wrapper_command(script, false);
  EXPECT_EQ(linux_user.tool, shell::Tool::Pkexec);
  EXPECT_EQ(linux_user.args, (std::vector<std::string>{"/bin/sh", "-c", script}));
  auto linux_root = linux_wrapper_command(script, true);
  EXPECT_EQ(linux_root.tool, shell::Tool::Sh);
  EXPECT_EQ(linux_root.args, (std::vector<std::string>{"-c", script}));
}

TunWrapperValues sample_values() {
  TunWrapperValues v;
  v.sing_box = "/Applications/ORVYN.app/Contents/MacOS/sing-box";
  v.config = "/Users/O'Brien/data/config.json";
  v.work_dir = "/Users/O'Brien/data";
  v.run_dir = "/Users/O'Brien/data/tun-0123456789abcdef";
  v.pid_file = "tun.pid";
  v.stop_flag = "/Users/O'Brien/data/tun-0123456789abcdef.stop";
  v.log_file = "singbox-tun.log";
  v.dns_backup = "/Users/O'Brien/data/dns-backup.txt";
  v.box_log = "/Users/O'Brien/data/box.log";
  v.app_pid = 321;
  v.app_uid = 501;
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
      "umask 022\n"
      "\n"
      "SING_BOX='/Applications/ORVYN.app/Contents/MacOS/sing-box'\n"
      "CONFIG='/Users/O'\\''Brien/data/config.json'\n"
      "WORK_DIR='/Users/O'\\''Brien/data'\n"
      "RUN_DIR='/Users/O'\\''Brien/data/tun-0123456789abcdef'\n"
      "PID_FILE='tun.pid'\n"
      "STOP_FLAG='/Users/O'\\''Brien/data/tun-0123456789abcdef.stop'\n"
      "LOG_FILE='singbox-tun.log'\n"
      "DNS_BACKUP='/Users/O'\\''Brien/data/dns-backup.txt'\n"
      "BOX_LOG='/Users/O'\\''Brien/data/box.log'\n"
      "TAB=$(printf '\\t')\n"
      "APP_PID='321'\n"
      "APP_UID='501'\n"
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
  EXPECT_NE(linux_script.find("\nAPP_PID='321'\nAPP_UID='501'\nGRACE_STEPS='20'\n"),
            std::string::npos);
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
  // Root's files are in the run folder it made.
  EXPECT_TRUE(eventually([&] {
    return read_file(w.run_dir() / "singbox-tun.log").find("engine warning") != std::string::npos;
  }));
  EXPECT_FALSE(fs::exists(w.data / "singbox-tun.log"));
  EXPECT_EQ(w.calls("pkill"), (Calls{{"-x", "sing-box"}}));
  EXPECT_EQ(w.calls("route"), (Calls{{"add", "-ifscope", "en0", "default", "192.168.1.1"}}));
  EXPECT_EQ(read_file(w.data / "dns-backup.txt"), "Wi-Fi\t1.1.1.1 8.8.8.8 \nEthernet\tEmpty\n");
  EXPECT_EQ(dns_of(w.networksetup, "Wi-Fi"), (std::vector<std::string>{"172.19.0.1"}));
  EXPECT_EQ(dns_of(w.networksetup, "Ethernet"), (std::vector<std::string>{"172.19.0.1"}));
  EXPECT_EQ(dns_of(w.networksetup, "Bluetooth PAN"), (std::vector<std::string>{"9.9.9.9"}));
  EXPECT_EQ(w.calls("dscacheutil"), (Calls{{"-flushcache"}}));
  EXPECT_EQ(w.calls("killall"), (Calls{{"-HUP", "mDNSResponder"}}));

  w.stop();
  ASSERT_TRUE(eventually([&] { return w.pid_file_gone(); }));
  // The pid file goes last: everything else is already back.
  EXPECT_FALSE(fs::exists(tun_stop_path(w.data, w.run_id)));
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

TEST(TunMacosWrapper, TheGuardRestoresOnlyAddressesFromTheBackup) {
  json services = sample_services();
  services["services"].push_back({{"name", "USB LAN"}, {"dns", json::array()}});
  WrapperWorld w(services);
  // A backup in the user's folder that is more than addresses: nothing of it reaches a command
  // line but a service name (quoted) and addresses (or Empty).
  write_file(w.data / "dns-backup.txt",
             "Wi-Fi\t1.1.1.1 fe80::1%en0 \n"
             "Ethernet\t* \n"
             "Bluetooth PAN\t9.9.9.9 -setv6off Wi-Fi\n"
             "USB LAN\tEmpty \n"
             "Wi-Fi\t$(touch PWNED) \n");
  w.engine_script(kLongEngine);
  ASSERT_EQ(
      w.run(macos_tun_wrapper(w.values(static_cast<std::uint32_t>(getpid())), w.wrapper_tools())),
      0);
  w.stop();
  ASSERT_TRUE(eventually([&] { return w.pid_file_gone(); }));
  EXPECT_EQ(dns_of(w.networksetup, "Wi-Fi"), (std::vector<std::string>{"1.1.1.1", "fe80::1%en0"}));
  EXPECT_EQ(dns_of(w.networksetup, "USB LAN"), std::vector<std::string>{});
  // Skipped lines leave the gateway address the take-over set.
  EXPECT_EQ(dns_of(w.networksetup, "Ethernet"), (std::vector<std::string>{"172.19.0.1"}));
  EXPECT_EQ(dns_of(w.networksetup, "Bluetooth PAN"), (std::vector<std::string>{"172.19.0.1"}));
  EXPECT_FALSE(fs::exists(w.run_dir() / "PWNED"));
  EXPECT_FALSE(fs::exists(w.data / "dns-backup.txt"));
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
      return read_file(w.run_dir() / "singbox-tun.log").find("engine up") != std::string::npos;
    }));
    EXPECT_FALSE(fs::exists(w.home / "PWNED"));
    EXPECT_TRUE(macos_pid_alive(pid));

    if (by_flag) {
      w.stop();
    } else {
      host.end();
    }
    ASSERT_TRUE(eventually([&] { return w.pid_file_gone(); }));
    EXPECT_FALSE(fs::exists(tun_stop_path(w.data, w.run_id)));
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
  std::thread reap([&] {
    int status = 0;
    ASSERT_EQ(waitpid(ours, &status, 0), ours);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  });
  ASSERT_EQ(
      w.run(linux_tun_wrapper(w.values(static_cast<std::uint32_t>(getpid())), w.wrapper_tools())),
      0);
  reap.join();
  int status = 0;
  EXPECT_EQ(waitpid(other, &status, WNOHANG), 0);  // still running
  ::kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  EXPECT_TRUE(eventually([&] { return w.pid_file_gone(); }));  // the copy of sleep exits at once
}

// ---------------------------------------------------------------------------------------------
// The host's TUN start with fake prompts.

TEST(TunStart, MacosStartsTheRootEngineBehindThePromptAndTheStopRestoresTheNetwork) {
  TunApp t(Platform::Macos, "allow");
  t.world.engine_script(kLongEngine);
  t.state.update_last_error([](auto& slot) { slot = "earlier"; });
  LogRecorder logs;
  ASSERT_TRUE(started_ok(*t.app, t.state, true));
  const std::uint32_t pid = t.pid();
  auto status = singbox_status(t.state);
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.pid, pid);
  EXPECT_EQ(status.last_error, std::nullopt);
  EXPECT_TRUE(
      logs.contains(log::Level::Info, log::kSingbox, "starting sing-box (TUN) via root wrapper"));
  EXPECT_TRUE(logs.contains(log::Level::Info, log::kSingbox,
                            "sing-box (TUN, root) started pid=" + std::to_string(pid)));
  // Root ran the text the host made (recorded in tun-up.sh), not the file.
  const std::string script = read_file(t.world.data / "tun-up.sh");
  EXPECT_NE(
      script.find("\nRUN_DIR=" + shell_quote(tun_run_dir(t.world.data, t.last_run()).string())),
      std::string::npos);
  EXPECT_EQ(t.prompts("osascript"), std::vector<std::string>{elevated_script(script)});
  EXPECT_EQ(t.world.calls("host-route"), (Calls{{"-n", "get", "default"}}));
  EXPECT_EQ(t.world.calls("route"), (Calls{{"add", "-ifscope", "en0", "default", "192.168.1.1"}}));
  EXPECT_EQ(dns_of(t.world.networksetup, "Wi-Fi"), (std::vector<std::string>{"172.19.0.1"}));
  EXPECT_TRUE(fs::exists(t.world.data / "box.log"));  // the user's, before root appends to it
  EXPECT_EQ(singbox_status(t.state).pid, pid);

  stop_singbox(*t.app, t.state);
  EXPECT_TRUE(logs.contains(log::Level::Info, log::kSingbox,
                            "sing-box (TUN, root) stopped and network restored"));
  EXPECT_TRUE(t.pid_file_gone());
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
  const std::uint32_t pid = t.pid();
  EXPECT_EQ(singbox_status(t.state).pid, pid);
  EXPECT_EQ(t.prompts("pkexec"),
            std::vector<std::string>{"/bin/sh -c " + read_file(t.world.data / "tun-up.sh")});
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
    const std::string script = read_file(t.world.data / "tun-up.sh");
    EXPECT_EQ(read_file(t.world.tools / "sh.calls"), "-c\n" + script + "\n--\n");
    stop_singbox(*t.app, t.state);
    EXPECT_TRUE(t.pid_file_gone());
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
    EXPECT_FALSE(fs::exists(tun_run_dir(t.world.data, t.last_run())));
    EXPECT_FALSE(fs::exists(t.world.data / "dns-backup.txt"));
    EXPECT_TRUE(t.world.networksetup.calls().empty());
    EXPECT_TRUE(t.world.calls("route").empty());
    // Nothing ran: a stop has no guard to wait for.
    EXPECT_FALSE(t.state.take_tun_run());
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
    ASSERT_TRUE(eventually([&] { return t.pid_file_gone(); }));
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

TEST(TunStart, ADataFolderOthersCanChangeIsRefusedBeforeThePrompt) {
  for (const Platform platform : {Platform::Macos, Platform::Other}) {
    TunApp t(platform, "allow");
    t.world.engine_script(kLongEngine);
    // The start's own work_dir() makes the folder private: loosen its parent instead.
    ASSERT_EQ(chmod(t.world.home.c_str(), 0777), 0);
    auto started = start_singbox(*t.app, t.state, true);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "数据文件夹不安全，无法开启 TUN 模式：" + t.world.home.string() +
                                   " 可被其他用户写入");
    EXPECT_TRUE(t.prompts("osascript").empty());
    EXPECT_TRUE(t.prompts("pkexec").empty());
    EXPECT_FALSE(fs::exists(t.world.data / "tun-up.sh"));
    EXPECT_FALSE(t.state.take_tun_run());
  }
}

TEST(TunStart, ThePidIsReadAtOnceThenEvery100msFor3s) {
  // The prompt "succeeds" without running anything: only the pid file tells.
  FakeClock clock;
  TunApp t(Platform::Macos, "allow", false, &clock);
  fake_tool(t.world.tools, "osascript");
  t.world.engine_script("");
  auto timed_out = start_singbox(*t.app, t.state, true);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error(), "TUN 启动超时（未获得 sing-box pid）");
  std::vector<std::chrono::milliseconds> want{800ms};
  want.insert(want.end(), 30, 100ms);
  EXPECT_EQ(clock.sleeps(), want);
  // The wrapper ran: its guard is asked to end the engine at once, and a stop waits for it.
  EXPECT_EQ(read_file(tun_stop_path(t.world.data, t.last_run())), "1");
  auto attempted = t.state.take_tun_run();
  ASSERT_TRUE(attempted);
  EXPECT_EQ(attempted->run_id, t.last_run());
  EXPECT_EQ(attempted->pid, std::nullopt);

  // An empty file at the first read of it, then "+pid" with a line feed: read 100 ms later. The
  // engine's output ends the failure text of this run.
  FakeClock clock2;
  TunApp u(Platform::Macos, "allow", false, &clock2);
  fake_tool(u.world.tools, "osascript");
  u.world.engine_script("");
  const auto me = static_cast<std::uint32_t>(getpid());
  clock2.on_sleep([&](std::chrono::milliseconds elapsed) {
    if (elapsed == 900ms) {
      fs::create_directories(tun_run_dir(u.world.data, u.last_run()));
      write_file(u.pid_file(), "");
    } else if (elapsed == 1000ms) {
      write_file(u.pid_file(), "+" + std::to_string(me) + "\n");
    }
  });
  ASSERT_TRUE(started_ok(*u.app, u.state, true));
  EXPECT_EQ(clock2.sleeps(), (std::vector<std::chrono::milliseconds>{800ms, 100ms, 100ms, 500ms}));
  auto run = u.state.take_tun_run();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->pid, me);
  fs::remove(u.pid_file());  // not a root engine of this test: nothing to stop
}

TEST(TunStartFailure, TheTailComesFromTheRunsOwnLog) {
  FakeClock clock;
  TunApp t(Platform::Other, "allow", false, &clock);
  fake_tool(t.world.tools, "pkexec");
  t.world.engine_script("");
  write_file(t.world.data / "singbox-tun.log", "an earlier program's log\n");
  clock.on_sleep([&](std::chrono::milliseconds elapsed) {
    if (elapsed == 900ms) {
      write_file(tun_log_path(t.world.data, t.last_run()), "one\r\ntwo\r\n");
    }
  });
  auto timed_out = start_singbox(*t.app, t.state, true);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error(), "TUN 启动超时（未获得 sing-box pid）:\none\ntwo");
}

}  // namespace
}  // namespace orvyn::singbox
