// Start-up recovery: leftover DNS settings, root-owned files, and the order
// in which the setup hook runs the repairs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>

#include "autostart/launch_at_login.h"
#include "lib/host.h"
#include "singbox/dns_restore.h"
#include "singbox/root_cleanup.h"
#include "singbox/startup_recovery.h"
#include "singbox_support.h"

namespace orvyn::singbox {
namespace {

namespace fs = std::filesystem;
using testing::fake_tool;
using testing::LogRecorder;
using testing::make_app;
using testing::read_file;
using testing::TempDir;
using testing::tool_calls;
using testing::write_file;
using Calls = std::vector<std::vector<std::string>>;

constexpr const char* kSet = "/usr/sbin/networksetup -setdnsservers ";

TEST(DnsRestorePlan, BackupLineCases) {
  struct Case {
    std::string backup;
    std::vector<std::string> commands;
    std::size_t refused;
  };
  const std::vector<Case> cases = {
      // The wrapper writes Empty (or the servers) followed by a space.
      {"Wi-Fi\tEmpty \n", {std::string(kSet) + "'Wi-Fi' Empty"}, 0},
      {"Wi-Fi\t8.8.8.8 1.1.1.1 \r\n", {std::string(kSet) + "'Wi-Fi' '8.8.8.8' '1.1.1.1'"}, 0},
      {"Bob's LAN\t2001:db8::1 fe80::1%en0 \n",
       {std::string(kSet) + "'Bob'\\''s LAN' '2001:db8::1' 'fe80::1%en0'"},
       0},
      // No TAB, empty service name, nothing (or only blanks) after the TAB: skipped.
      {"Wi-Fi Empty\n\tEmpty\nWi-Fi\t\nWi-Fi\t  \n\n", {}, 0},
      // Anything but addresses or Empty never reaches the shell.
      {"Wi-Fi\t8.8.8.8; reboot\n", {}, 1},
      {"Wi-Fi\t$(reboot)\n", {}, 1},
      {"Wi-Fi\tEmpty 8.8.8.8\n", {}, 1},
      {"Wi-Fi\tempty\n", {}, 1},
      {"Wi-Fi\t8.8.8.8 `id`\n", {}, 1},
      {"Wi-Fi\t999.1.1.1\n", {}, 1},
      {"Wi-Fi\tfe80::1%\n", {}, 1},
      {"Wi-Fi\tfe80::1%en0;x\n", {}, 1},
      {std::string("Wi\0Fi\tEmpty\n", 12), {}, 1},
      // A refused line does not stop the others; the last line needs no line end.
      {"A\tbad;\nB\tEmpty", {std::string(kSet) + "'B' Empty"}, 1},
      // Only the first TAB separates.
      {"Wi-Fi\t8.8.8.8\tx\n", {}, 1},
  };
  for (const auto& c : cases) {
    auto plan = plan_dns_restore(c.backup);
    EXPECT_EQ(plan.commands, c.commands) << c.backup;
    EXPECT_EQ(plan.refused.size(), c.refused) << c.backup;
  }
}

// A headless app whose sh, osascript, dscacheutil and killall are fakes in root/tools.
struct DnsFixture {
  TempDir dir;
  fs::path tools = dir / "tools";
  std::unique_ptr<shell::HeadlessApp> app;
  fs::path backup = dir / "data/dns-backup.txt";

  DnsFixture(const std::string& sh_body, const std::string& osascript_body) {
    fs::create_directories(tools);
    shell::HeadlessOptions o;
    o.tools =
        shell::ToolPaths::system_defaults()
            .with(shell::Tool::Sh, fake_tool(tools, "sh", sh_body).string())
            .with(shell::Tool::Osascript, fake_tool(tools, "osascript", osascript_body).string())
            .with(shell::Tool::Dscacheutil, fake_tool(tools, "dscacheutil").string())
            .with(shell::Tool::Killall, fake_tool(tools, "killall").string());
    app = make_app(dir.path(), std::move(o));
  }
  Calls calls(const std::string& name) const { return tool_calls(tools, name); }
};

TEST(DnsRestore, RunsAsTheUserThenFlushesAndDeletesTheBackup) {
  DnsFixture f("exit 0\n", "exit 0\n");
  LogRecorder logs;
  write_file(f.backup, "Wi-Fi\t8.8.8.8 \nBob's USB\tEmpty \n");
  restore_leftover_macos_dns(*f.app);
  const std::string joined =
      std::string(kSet) + "'Wi-Fi' '8.8.8.8' && " + kSet + "'Bob'\\''s USB' Empty";
  EXPECT_EQ(f.calls("sh"), (Calls{{"-c", joined}}));
  EXPECT_TRUE(f.calls("osascript").empty());
  EXPECT_EQ(f.calls("dscacheutil"), (Calls{{"-flushcache"}}));
  EXPECT_EQ(f.calls("killall"), (Calls{{"-HUP", "mDNSResponder"}}));
  EXPECT_FALSE(fs::exists(f.backup));
  EXPECT_TRUE(logs.contains(log::Level::Info, log::kSingbox,
                            "restored leftover system DNS from " + f.backup.string()));
}

TEST(DnsRestore, AUserLevelFailureLeadsToOneElevatedRun) {
  DnsFixture f("exit 1\n", "exit 0\n");
  write_file(f.backup, "Wi-Fi\t\"8.8.8.8\"\nEthernet\t1.1.1.1\n");
  restore_leftover_macos_dns(*f.app);
  const std::string joined = std::string(kSet) + "'Ethernet' '1.1.1.1'";
  EXPECT_EQ(f.calls("sh"), (Calls{{"-c", joined}}));
  EXPECT_EQ(f.calls("osascript"),
            (Calls{{"-e", "do shell script \"" + joined + "\" with administrator privileges"}}));
  // The refused first line keeps the backup even though the rest was restored.
  EXPECT_TRUE(fs::exists(f.backup));
  EXPECT_EQ(f.calls("dscacheutil").size(), 1U);
  // Only the refused line stays, so the next start asks for nothing again.
  EXPECT_EQ(read_file(f.backup), "Wi-Fi\t\"8.8.8.8\"\n");
  restore_leftover_macos_dns(*f.app);
  EXPECT_EQ(f.calls("sh").size(), 1U);
  EXPECT_EQ(f.calls("osascript").size(), 1U);
}

TEST(DnsRestore, ARefusedPromptKeepsTheBackupForTheNextStart) {
  DnsFixture f("exit 1\n", "echo 'User canceled.' >&2; exit 1\n");
  LogRecorder logs;
  write_file(f.backup, "Wi-Fi\tEmpty \n");
  restore_leftover_macos_dns(*f.app);
  EXPECT_EQ(f.calls("osascript").size(), 1U);
  EXPECT_TRUE(fs::exists(f.backup));
  EXPECT_TRUE(f.calls("dscacheutil").empty());
  EXPECT_TRUE(logs.contains(log::Level::Warn, log::kSingbox,
                            "restore leftover system DNS failed, backup kept"));

  // A shell that cannot even be started counts as a failure too.
  fs::remove(f.tools / "sh");
  restore_leftover_macos_dns(*f.app);
  EXPECT_EQ(f.calls("osascript").size(), 2U);
  EXPECT_TRUE(fs::exists(f.backup));
}

TEST(DnsRestore, InjectedServersAreRefusedWithAWarningAndTheBackupKept) {
  DnsFixture f("exit 0\n", "exit 0\n");
  LogRecorder logs;
  write_file(f.backup, "Wi-Fi\t8.8.8.8; reboot\n");
  restore_leftover_macos_dns(*f.app);
  EXPECT_TRUE(f.calls("sh").empty());
  EXPECT_TRUE(f.calls("osascript").empty());
  EXPECT_TRUE(fs::exists(f.backup));
  EXPECT_TRUE(logs.contains(log::Level::Warn, log::kSingbox,
                            "restore leftover system DNS: refused backup line (DNS servers must "
                            "be IP addresses or Empty), backup kept: Wi-Fi\t8.8.8.8; reboot"));
}

TEST(DnsRestore, NoUsableLineDeletesTheBackupWithoutRunningAnything) {
  DnsFixture f("exit 0\n", "exit 0\n");
  LogRecorder logs;
  write_file(f.backup, "garbage\n\tEmpty\nWi-Fi\t \n");
  restore_leftover_macos_dns(*f.app);
  EXPECT_FALSE(fs::exists(f.backup));
  EXPECT_TRUE(f.calls("sh").empty());
  EXPECT_TRUE(f.calls("osascript").empty());
  EXPECT_TRUE(f.calls("dscacheutil").empty());
  EXPECT_TRUE(logs.records().empty());

  restore_leftover_macos_dns(*f.app);  // no backup: silent
  EXPECT_TRUE(logs.records().empty());
}

TEST(RootCleanup, AsRootNothingIsTouched) {
  ASSERT_EQ(geteuid(), 0u) << "needs root: run the test command as root, as CI does";
  TempDir dir;
  auto app = make_app(dir.path());
  write_file(dir / "data/tun.pid", "123\n");
  ASSERT_EQ(chown((dir / "data/tun.pid").c_str(), 65534, 65534), 0);
  cleanup_root_owned_runtime_files(*app, Elevation::Prompt);
  EXPECT_TRUE(fs::exists(dir / "data/tun.pid"));
}

// As a normal user (nobody, through setpriv) the harness runs the start-up recovery on a working
// directory that holds root's leftovers of a TUN run.
TEST(RootCleanup, AsAUserForeignFilesGoAndAForeignFolderNeedsTheElevatedRemoval) {
  ASSERT_EQ(geteuid(), 0u) << "needs root to act as another user: run the test command as root";
  ASSERT_EQ(access("/usr/bin/setpriv", X_OK), 0)
      << "needs /usr/bin/setpriv to act as another user (util-linux)";
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const uid_t nobody = 65534;
  auto data = dir / "data";
  auto logs = dir / "logs";
  auto tools = dir / "tools";
  for (const auto& d : {data, logs, tools}) {
    fs::create_directories(d);
    ASSERT_EQ(chown(d.c_str(), nobody, nobody), 0);
  }
  // The DNS restore fails (as the user and at the prompt), so the backup must survive the
  // clean-up; the elevated removal succeeds.
  fake_tool(tools, "sh", "exit 1\n");
  fake_tool(tools, "osascript", "case \"$2\" in *networksetup*) exit 1;; esac\nexit 0\n");
  fake_tool(tools, "pkill", "exit 0\n");
  // root's leftovers (this test runs as root): a file, a folder with content, the backup.
  write_file(data / "tun.pid", "4242\n");
  write_file(data / "singbox-tun.log", "engine output\n");
  write_file(data / "cache" / "inner.db", "x");
  write_file(data / "dns-backup.txt", "Wi-Fi\tEmpty \n");
  // the user's own file stays.
  write_file(data / "config.json", "{}");
  ASSERT_EQ(chown((data / "config.json").c_str(), nobody, nobody), 0);
  // A third user's folder that the user cannot empty: not root's, so never removed as root.
  const uid_t third = 4321;
  write_file(data / "foreign" / "inner", "y");
  ASSERT_EQ(chown((data / "foreign" / "inner").c_str(), third, third), 0);
  ASSERT_EQ(chown((data / "foreign").c_str(), third, third), 0);

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
          ORVYN_HARNESS_PATH, "--data-dir", data.c_str(), "--log-dir", logs.c_str(),
          "--resource-dir", (dir / "resources").c_str(), "--tool",
          ("osascript=" + (tools / "osascript").string()).c_str(), "--tool",
          ("sh=" + (tools / "sh").string()).c_str(), "--tool",
          ("pkill=" + (tools / "pkill").string()).c_str(), "--startup-recovery", "macos",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_FALSE(fs::exists(data / "tun.pid"));  // the folder is the user's: no prompt needed
  EXPECT_TRUE(fs::exists(data / "config.json"));
  EXPECT_TRUE(fs::exists(data / "dns-backup.txt"));  // left for the DNS restore
  const std::string rm = "/bin/rm -rf '" + (data / "cache").string() + "'";
  const std::string dns = std::string(kSet) + "'Wi-Fi' Empty";
  EXPECT_EQ(tool_calls(tools, "osascript"),
            (Calls{{"-e", "do shell script \"" + dns + "\" with administrator privileges"},
                   {"-e", "do shell script \"" + rm + "\" with administrator privileges"}}));
  const std::string log = read_file(logs / "ORVYNJS.log");
  EXPECT_NE(log.find("cleanup root-owned runtime files: removed " + (data / "tun.pid").string()),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("cleanup root-owned runtime files: delete " + (data / "cache").string() +
                     ": Permission denied"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("cleanup root-owned runtime files: removed via elevation " +
                     (data / "cache").string()),
            std::string::npos)
      << log;
  // The root-owned engine log went in the clean-up, before the log reset.
  EXPECT_FALSE(fs::exists(data / "singbox-tun.log"));
  EXPECT_TRUE(fs::exists(data / "foreign" / "inner"));
  EXPECT_NE(log.find("cleanup root-owned runtime files: " + (data / "foreign").string() +
                     " is not a file or folder of root: not removed as root"),
            std::string::npos)
      << log;
}

TEST(RootCleanup, AnEntryThatCannotBeReadIsSkippedAndTheListingGoesOn) {
  LogRecorder logs;
  std::deque<std::optional<Result<std::string>>> listing = {
      Result<std::string>(std::string(".")),          Result<std::string>(std::string("a")),
      Result<std::string>(Err("Input/output error")), Result<std::string>(std::string("b")),
      Result<std::string>(std::string("..")),         std::nullopt};
  auto names = list_entry_names([&] {
    auto next = std::move(listing.front());
    listing.pop_front();
    return next;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(logs.contains(log::Level::Warn, log::kSingbox,
                            "cleanup root-owned runtime files: an entry cannot be read: "
                            "Input/output error"));
  // A listing that only fails is given up.
  int calls = 0;
  auto none = list_entry_names([&]() -> std::optional<Result<std::string>> {
    ++calls;
    return Result<std::string>(Err("Input/output error"));
  });
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(calls, kMaxListingFailures);
}

TEST(StartupRecovery, MacosRunsTheRepairsInOrderOtherPlatformsSkipTheMacosOnes) {
  DnsFixture f("exit 0\n", "exit 0\n");
  write_file(f.backup, "Wi-Fi\tEmpty \n");
  write_file(f.dir / "data/box.log", "old");
  write_file(f.dir / "resources/rules/geoip-cn.srs", "SRS\x01");
  LogRecorder logs;
  ASSERT_TRUE(run_startup_recovery(*f.app, Platform::Macos).ok());
  EXPECT_EQ(f.calls("sh").size(), 1U);
  EXPECT_FALSE(fs::exists(f.backup));
  EXPECT_FALSE(fs::exists(f.dir / "data/box.log"));
  EXPECT_TRUE(fs::exists(f.dir / "data/geoip-cn.srs"));
  auto records = logs.records();
  ASSERT_GE(records.size(), 2U);
  EXPECT_EQ(records.front().message, "restored leftover system DNS from " + f.backup.string());
  EXPECT_EQ(records.back().message,
            "copied rule set geoip-cn.srs to " + (f.dir / "data/geoip-cn.srs").string());

  LogRecorder other_logs;
  write_file(f.backup, "Wi-Fi\tEmpty \n");
  ASSERT_TRUE(run_startup_recovery(*f.app, Platform::Other).ok());
  EXPECT_EQ(f.calls("sh").size(), 1U);  // not run again
  EXPECT_TRUE(fs::exists(f.backup));
  ASSERT_EQ(other_logs.records().size(), 1U);
  EXPECT_EQ(other_logs.records()[0].message,
            "leftover DNS restore and administrator prompts are macOS only: skipped");
}

class NoLaunchAtLogin final : public autostart::LaunchAtLogin {
 public:
  Status enable() override { return Ok(); }
  Status disable() override { return Ok(); }
  bool is_enabled() override { return false; }
};

TEST(StartupRecovery, TheSetupHookLogsARuleSetFailureAndGoesOn) {
  TempDir dir;
  auto app = make_app(dir.path());
  fs::create_directories(dir / "resources/rules/geosite-cn.srs");
  LogRecorder logs;
  NoLaunchAtLogin login;
  host::SetupContext context;
  context.launch_at_login = &login;
  context.argv = {"orvynjs", "--minimized"};
  ASSERT_TRUE(host::setup_hook(*app, context).ok());
  EXPECT_TRUE(
      logs.contains(log::Level::Warn, log::kLib, "ensure CN rule sets on startup: Is a directory"));
  EXPECT_FALSE(app->main_window()->is_visible());  // the later step still ran
}

}  // namespace
}  // namespace orvyn::singbox
