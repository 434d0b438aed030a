// The privilege boundary of the root TUN start: what root runs, where it writes, which folder it
// trusts, and that a TUN start the host attempted is always ended through its guard. The prompts
// run the wrapper as the same user; a prompt "held" open runs commands first, as the user's other
// programs could while the real prompt waits for a password.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "isolated_network.h"
#include "singbox/elevated_run.h"
#include "singbox/log_files.h"
#include "singbox/tun_path_check.h"
#include "tun_world.h"

namespace orvyn::singbox {
namespace {

using namespace std::chrono_literals;
using namespace tun_world;  // NOLINT(google-build-using-namespace)
using testing::FakeClock;
using testing::LogRecorder;

const std::vector<Platform> kPlatforms = {Platform::Macos, Platform::Other};

const char* platform_name(Platform platform) {
  return platform == Platform::Macos ? "macOS" : "Linux";
}

/// Shell commands for a held prompt: $run is set to the path of the run's folder, read from the
/// record of the text the host is handing to root.
std::string read_run_dir(const fs::path& data) {
  return "run=" + shell_quote(data.string()) + "/$(grep -o 'tun-[0-9a-f]\\{16\\}' " +
         shell_quote((data / "tun-up.sh").string()) + " | head -n 1)\n";
}

/// The warning of a failed wrapper, whose standard error holds the text.
bool wrapper_failed_with(const LogRecorder& logs, const std::string& text) {
  for (const auto& r : logs.records()) {
    if (r.level == log::Level::Warn && r.message.starts_with("tun wrapper failed: ") &&
        r.message.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

fs::path victim_file(const TempDir& dir) {
  write_file(dir / "victim", "precious\n");
  return dir / "victim";
}

// ---------------------------------------------------------------------------------------------
// What root runs.

TEST(TunBoundary, RootRunsTheTextTheHostMadeEvenWhenTheScriptIsRewrittenDuringThePrompt) {
  for (const Platform platform : kPlatforms) {
    SCOPED_TRACE(platform_name(platform));
    TunApp t(platform, "allow");
    t.world.engine_script(kLongEngine);
    const fs::path marker = t.world.dir / "rewritten-script-ran";
    // While the prompt is open another program of the user's rewrites the script in the folder.
    t.hold_prompt("printf '#!/bin/sh\\ntouch %s\\n' " + shell_quote(marker.string()) + " > " +
                  shell_quote((t.world.data / "tun-up.sh").string()) + "\n");
    ASSERT_TRUE(started_ok(*t.app, t.state, true));
    const auto status = singbox_status(t.state);
    ASSERT_TRUE(status.running);
    EXPECT_TRUE(eventually([&] {
      return read_file(t.world.data / "engine.pids") == std::to_string(*status.pid) + "\n";
    }));
    EXPECT_FALSE(fs::exists(marker));  // the rewritten file never ran
    EXPECT_NE(read_file(t.world.data / "tun-up.sh").find(marker.string()), std::string::npos);
    stop_singbox(*t.app, t.state);
    EXPECT_TRUE(eventually([&] { return !macos_pid_alive(*status.pid); }));
    EXPECT_FALSE(fs::exists(marker));
  }
}

// ---------------------------------------------------------------------------------------------
// Where root writes.

TEST(TunBoundary, RootWritesNothingThroughLinksPlantedUnderItsFileNames) {
  for (const Platform platform : kPlatforms) {
    SCOPED_TRACE(platform_name(platform));
    TunApp t(platform, "allow");
    t.world.engine_script(kLongEngine);
    TempDir outside;
    const fs::path victim = victim_file(outside);
    // The names root used to write in the data folder, and the DNS backup: links elsewhere.
    for (const char* name : {"tun.pid", "singbox-tun.log", "tun.stop"}) {
      fs::create_symlink(victim, t.world.data / name);
    }
    fs::create_symlink(outside / "created-through-link", t.world.data / "dns-backup.txt");
    ASSERT_TRUE(started_ok(*t.app, t.state, true));
    const fs::path run_dir = tun_run_dir(t.world.data, t.last_run());
    struct stat st {};
    ASSERT_EQ(lstat(run_dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(eventually([&] {
      return read_file(run_dir / "singbox-tun.log").find("engine up") != std::string::npos;
    }));
    if (platform == Platform::Macos) {
      // The backup was made in root's folder and moved over the link, never written through it.
      ASSERT_EQ(lstat((t.world.data / "dns-backup.txt").c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
    }
    stop_singbox(*t.app, t.state);
    EXPECT_EQ(read_file(victim), "precious\n");
    EXPECT_FALSE(fs::exists(outside / "created-through-link"));
  }
}

TEST(TunBoundary, ALinkInPlaceOfTheRunFolderDuringThePromptStopsTheWrapper) {
  for (const Platform platform : kPlatforms) {
    SCOPED_TRACE(platform_name(platform));
    TunApp t(platform, "allow");
    t.world.engine_script(kLongEngine);
    TempDir outside;
    t.hold_prompt(read_run_dir(t.world.data) + "ln -s " + shell_quote(outside.path().string()) +
                  " \"$run\"\n");
    LogRecorder logs;
    auto started = start_singbox(*t.app, t.state, true);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "未获得管理员授权，无法开启 TUN 模式");
    EXPECT_TRUE(wrapper_failed_with(logs, "refused: cannot make the run folder " +
                                              tun_run_dir(t.world.data, t.last_run()).string()));
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_FALSE(fs::exists(t.world.data / "engine.pids"));  // nothing started
    EXPECT_FALSE(t.state.take_tun_run());
  }
}

TEST(TunBoundary, TheEngineLogMustBeTheUsersOwnPlainFile) {
  for (const Platform platform : kPlatforms) {
    SCOPED_TRACE(platform_name(platform));
    {
      // Before the start: refused with a text, no prompt.
      TunApp t(platform, "allow");
      t.world.engine_script(kLongEngine);
      TempDir outside;
      const fs::path victim = victim_file(outside);
      fs::remove(t.world.data / "box.log");
      fs::create_symlink(victim, t.world.data / "box.log");
      auto started = start_singbox(*t.app, t.state, true);
      ASSERT_FALSE(started.ok());
      EXPECT_EQ(started.error(), "数据文件夹不安全，无法开启 TUN 模式：" +
                                     (t.world.data / "box.log").string() +
                                     " 不是当前用户的普通文件");
      EXPECT_TRUE(t.prompts("osascript").empty());
      EXPECT_TRUE(t.prompts("pkexec").empty());
      EXPECT_EQ(read_file(victim), "precious\n");
    }
    {
      // Swapped for a link while the prompt is open: root checks again before the engine starts.
      TunApp t(platform, "allow");
      t.world.engine_script(kLongEngine);
      TempDir outside;
      const fs::path victim = victim_file(outside);
      const std::string box_log = shell_quote((t.world.data / "box.log").string());
      t.hold_prompt("rm -f " + box_log + "; ln -s " + shell_quote(victim.string()) + " " + box_log +
                    "\n");
      LogRecorder logs;
      auto started = start_singbox(*t.app, t.state, true);
      ASSERT_FALSE(started.ok());
      EXPECT_EQ(started.error(), "未获得管理员授权，无法开启 TUN 模式");
      EXPECT_TRUE(wrapper_failed_with(logs, "refused: " + (t.world.data / "box.log").string() +
                                                " is not the user's own plain file"));
      EXPECT_FALSE(fs::exists(t.world.data / "engine.pids"));
      EXPECT_EQ(read_file(victim), "precious\n");
    }
  }
}

TEST(TunBoundary, WhatRootWritesIsReadableByTheHostWhateverThePromptsUmask) {
  for (const Platform platform : kPlatforms) {
    SCOPED_TRACE(platform_name(platform));
    TunApp t(platform, "allow");
    t.world.engine_script(kLongEngine);
    t.hold_prompt("umask 077\n");
    ASSERT_TRUE(started_ok(*t.app, t.state, true));
    struct stat st {};
    ASSERT_EQ(stat(tun_run_dir(t.world.data, t.last_run()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755U);
    ASSERT_EQ(stat(t.pid_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644U);
    ASSERT_EQ(stat(tun_log_path(t.world.data, t.last_run()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644U);
    stop_singbox(*t.app, t.state);
  }
}

TEST(TunBoundary, TheGuardHandsTheRunFolderBackToTheUserAndTheNextStartRemovesIt) {
  ASSERT_EQ(geteuid(), 0U) << "this test needs root: it runs the wrapper for another user's host";
  const uid_t user = 4321;
  for (const Platform platform : kPlatforms) {
    SCOPED_TRACE(platform_name(platform));
    WrapperWorld w;
    w.engine_script(kLongEngine);
    ASSERT_EQ(chown((w.data / "box.log").c_str(), user, user), 0);
    const auto values = w.values(static_cast<std::uint32_t>(getpid()), {}, user);
    const std::string script = platform == Platform::Macos
                                   ? macos_tun_wrapper(values, w.wrapper_tools())
                                   : linux_tun_wrapper(values, w.wrapper_tools());
    ASSERT_EQ(w.run(script), 0);
    struct stat st {};
    ASSERT_EQ(stat(w.run_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0U);  // root's while the run lasts
    w.stop();
    ASSERT_TRUE(eventually([&] { return w.pid_file_gone(); }));
    ASSERT_EQ(stat(w.run_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user);
    ASSERT_EQ(stat((w.run_dir() / "singbox-tun.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user);
  }
}

TEST(TunBoundary, TheHostsStartUpRemovesTheFoldersOfFinishedRunsAndStrayFlags) {
  TempDir dir;
  auto app = testing::make_app(dir.path());
  const fs::path data = dir / "data";
  write_file(data / "tun-0123456789abcdef" / "singbox-tun.log", "old output\n");
  write_file(data / "tun-0123456789abcdef.stop", "1");
  write_file(data / "tun-up.sh", "#!/bin/sh\n");            // not a run's
  write_file(data / "tun-notarun" / "kept", "x");           // not a run's either
  write_file(data / "tun-0123456789ABCDEF" / "kept", "x");  // upper case: not a run id
  LogRecorder logs;
  reset_singbox_log_files(*app);
  EXPECT_FALSE(fs::exists(data / "tun-0123456789abcdef"));
  EXPECT_FALSE(fs::exists(data / "tun-0123456789abcdef.stop"));
  EXPECT_TRUE(fs::exists(data / "tun-up.sh"));
  EXPECT_TRUE(fs::exists(data / "tun-notarun" / "kept"));
  EXPECT_TRUE(fs::exists(data / "tun-0123456789ABCDEF" / "kept"));
  EXPECT_TRUE(logs.records().empty());
}

// ---------------------------------------------------------------------------------------------
// Which folder root trusts.

TEST(TunPathCheck, EveryFolderUpToTheRootBelongsToTheUserOrRootAndOnlyTheyMayChangeIt) {
  const uid_t user = 501;
  // A folder whose real path is itself on any machine; what lstat says of each entry is faked.
  const fs::path dir = "/usr/share";
  const std::map<std::string, PathOwner> sound = {
      {"/", {0, S_IFDIR | 0755}},
      {"/usr", {0, S_IFDIR | 0755}},
      {"/usr/share", {user, S_IFDIR | 0700}},
  };
  struct Case {
    std::string entry;
    PathOwner owner;
    std::string problem;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"", {}, ""},
      {"/usr/share", {1001, S_IFDIR | 0700}, "/usr/share 属于其他用户"},
      {"/usr/share", {user, S_IFDIR | 0770}, "/usr/share 可被其他用户写入"},
      {"/usr/share", {user, S_IFDIR | 0702}, "/usr/share 可被其他用户写入"},
      {"/usr/share", {user, S_IFDIR | 0755}, ""},
      {"/usr", {0, S_IFDIR | 01777}, ""},  // shared like /tmp: the sticky bit keeps it
      {"/usr", {0, S_IFDIR | 0777}, "/usr 可被其他用户写入"},
      {"/usr", {0, S_IFDIR | 0775}, ""},  // root's group (the administrators) may write
      {"/usr", {1001, S_IFDIR | 0755}, "/usr 属于其他用户"},
      {"/usr/share", {1001, S_IFLNK | 0777}, "/usr/share 属于其他用户"},  // another's link
      {"/usr/share", {user, S_IFLNK | 0777}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry + " " + c.problem);
    auto entries = sound;
    if (!c.entry.empty()) {
      entries[c.entry] = c.owner;
    }
    const PathLookup lookup = [&](const fs::path& p) -> Result<PathOwner> {
      auto it = entries.find(p.string());
      if (it == entries.end()) {
        return Err("No such file or directory");
      }
      return it->second;
    };
    auto checked = check_private_path(dir, user, lookup);
    if (c.problem.empty()) {
      EXPECT_TRUE(checked.ok()) << checked.error();
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), "数据文件夹不安全，无法开启 TUN 模式：" + c.problem);
    }
  }
  auto missing = check_private_path(
      dir, user, [](const fs::path&) -> Result<PathOwner> { return Err("Permission denied"); });
  EXPECT_EQ(missing.error(),
            "数据文件夹不安全，无法开启 TUN 模式：无法检查 /（Permission denied）");
}

TEST(TunPathCheck, AFolderReachedThroughALinkIsCheckedWhereItReallyIs) {
  TempDir dir;
  fs::create_directories(dir / "real" / "data");
  fs::create_directory_symlink(dir / "real", dir / "link");
  ASSERT_TRUE(check_private_path(dir / "link" / "data", geteuid()).ok());
  ASSERT_EQ(chmod((dir / "real").c_str(), 0777), 0);
  auto checked = check_private_path(dir / "link" / "data", geteuid());
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), "数据文件夹不安全，无法开启 TUN 模式：" + (dir / "real").string() +
                                 " 可被其他用户写入");
}

// ---------------------------------------------------------------------------------------------
// A TUN start the host attempted always ends through its guard.

TEST(TunBoundary, AStartThatFailsAfterTheWrapperRanStillEndsTheRootEngine) {
  for (const Platform platform : kPlatforms) {
    SCOPED_TRACE(platform_name(platform));
    FakeClock clock;  // the 3 s wait for the pid passes at once
    TunApp t(platform, "allow", false, &clock);
    t.world.engine_script(kLongEngine);
    // The wrapper runs and starts the engine, but its pid file is not readable in time.
    const std::string prompt = platform == Platform::Macos ? "osascript" : "pkexec";
    fs::rename(t.world.tools / prompt, t.world.tools / (prompt + "-real"));
    write_script(t.world.tools / prompt,
                 shell_quote((t.world.tools / (prompt + "-real")).string()) + " \"$@\" || exit\n" +
                     read_run_dir(t.world.data) + "printf 'not yet\\n' > \"$run/tun.pid\"\n");
    auto started = start_singbox(*t.app, t.state, true);
    ASSERT_FALSE(started.ok());
    EXPECT_TRUE(started.error().starts_with("TUN 启动超时（未获得 sing-box pid）"))
        << started.error();
    EXPECT_FALSE(singbox_status(t.state).running);
    ASSERT_TRUE(fs::exists(t.world.data / "engine.pids"));
    const auto engine =
        static_cast<std::uint32_t>(std::stoul(read_file(t.world.data / "engine.pids")));
    // The guard was told at once: the engine ends and the network comes back.
    EXPECT_TRUE(eventually([&] { return !macos_pid_alive(engine); }));
    EXPECT_TRUE(eventually([&] { return t.pid_file_gone(); }));
    if (platform == Platform::Macos) {
      EXPECT_EQ(dns_of(t.world.networksetup, "Wi-Fi"),
                (std::vector<std::string>{"1.1.1.1", "8.8.8.8"}));
    }
    // The disconnect that follows finds the guard done.
    LogRecorder logs;
    stop_singbox(*t.app, t.state);
    EXPECT_TRUE(logs.contains(log::Level::Info, log::kSingbox,
                              "sing-box (TUN, root) stopped and network restored"));
    EXPECT_FALSE(t.state.take_tun_run());
  }
}

TEST(TunBoundary, AStopWhileThePromptIsOpenEndsTheEngineTheWrapperStartsAfterwards) {
  for (const Platform platform : kPlatforms) {
    SCOPED_TRACE(platform_name(platform));
    TunApp t(platform, "allow");
    t.world.engine_script(kLongEngine);
    // The prompt waits until the user disconnected (the host's stop ran) before it runs the text.
    const fs::path open = t.world.dir / "prompt-open";
    const fs::path stopped = t.world.dir / "stopped";
    t.hold_prompt("touch " + shell_quote(open.string()) + "\nwhile [ ! -f " +
                  shell_quote(stopped.string()) + " ]; do sleep 0.05; done\n");
    std::thread start([&] { (void)start_singbox(*t.app, t.state, true); });
    ASSERT_TRUE(eventually([&] { return fs::exists(open); }));
    stop_singbox(*t.app, t.state);
    write_file(stopped, "");
    start.join();
    // Whatever the start reports, the engine the wrapper started afterwards does not stay: its
    // guard found the stop flag and ended it (a long-running engine, nobody else stops it).
    ASSERT_TRUE(fs::exists(tun_run_dir(t.world.data, t.last_run())));
    EXPECT_TRUE(eventually([&] { return t.pid_file_gone(); }));
    EXPECT_FALSE(singbox_status(t.state).running);
    if (fs::exists(t.world.data / "engine.pids")) {
      const auto engine =
          static_cast<std::uint32_t>(std::stoul(read_file(t.world.data / "engine.pids")));
      EXPECT_TRUE(eventually([&] { return !macos_pid_alive(engine); }));
    }
  }
}

TEST(TunBoundary, OnLinuxAStopEndsWithinTheHostsWaitAndAnImmediateRestartKeepsItsOwnFiles) {
  TunApp t(Platform::Other, "allow");
  // An engine that ignores SIGTERM: the guard waits out its grace and kills it.
  t.world.engine_script("trap '' TERM\necho engine up\nwhile :; do sleep 0.1; done\n");
  ASSERT_TRUE(started_ok(*t.app, t.state, true));
  const std::string first = t.last_run();
  const std::uint32_t first_pid = t.pid();
  LogRecorder logs;
  stop_singbox(*t.app, t.state);
  EXPECT_TRUE(logs.contains(log::Level::Info, log::kSingbox,
                            "sing-box (TUN, root) stopped and network restored"));
  EXPECT_FALSE(macos_pid_alive(first_pid));

  ASSERT_TRUE(started_ok(*t.app, t.state, true));
  ASSERT_NE(t.last_run(), first);
  const std::uint32_t second_pid = t.pid();
  std::this_thread::sleep_for(1500ms);  // anything the first guard still did is done
  EXPECT_EQ(singbox_status(t.state).pid, second_pid);
  EXPECT_EQ(t.pid(), second_pid);
  EXPECT_FALSE(fs::exists(tun_pid_path(t.world.data, first)));
  stop_singbox(*t.app, t.state);
}

// ---------------------------------------------------------------------------------------------
// Linux puts the network back itself.

/// What sing-box's TUN sets up on Linux: route table 2022, rules in 9000-9010 for both families,
/// the nftables table "sing-box".
const std::string kEngineNetwork =
    "ip route add 198.18.0.0/15 dev lo table 2022\n"
    "ip rule add priority 9000 lookup 2022\n"
    "ip rule add priority 9001 to 172.19.0.0/30 lookup 2022\n"
    "ip rule add priority 9010 lookup main\n"
    "ip -6 rule add priority 9000 lookup 2022\n"
    "nft add table inet sing-box\n"
    "nft add chain inet sing-box output '{ type nat hook output priority -100; }'\n";

/// A fake engine that sets that up and never removes it; `then` says how it ends.
std::string network_engine(const std::string& then) {
  return kEngineNetwork + "echo ready > \"$5/engine.ready\"\n" + then;
}

/// What of the engine's set-up is in this network namespace now.
std::string leftovers() {
  auto run = [](const std::vector<std::string>& args) {
    auto out = shell::run_program(args[0], {args.begin() + 1, args.end()}, 10s);
    return out ? out->out : "(" + out.error() + ")";
  };
  std::string found;
  for (const auto& family : {"-4", "-6"}) {
    const std::string rules = run({"/sbin/ip", family, "rule", "show"});  // the lines point into it
    for (auto line : split_lines(rules)) {
      if (line.starts_with("90")) {
        found += std::string(line) + "\n";
      }
    }
    found += run({"/sbin/ip", family, "route", "show", "table", "2022"});
  }
  const std::string tables = run({"/usr/sbin/nft", "list", "tables"});
  if (tables.find("sing-box") != std::string::npos) {
    found += tables;
  }
  return found;
}

TEST(TunLinuxNetwork, TheGuardAndTheNextStartRemoveWhatAKilledOrCrashedEngineLeft) {
  ASSERT_TRUE(fs::exists("/sbin/ip")) << "needs ip (iproute2)";
  ASSERT_TRUE(fs::exists("/usr/sbin/nft")) << "needs nft (nftables, scripts/setup.sh installs it)";
  testing::IsolatedNetwork net;
  ASSERT_TRUE(net.ready()) << "needs a network namespace of its own (root): " << net.error();
  ASSERT_EQ(leftovers(), "");

  struct Case {
    std::string name;
    std::string then;
  };
  const std::vector<Case> cases = {
      {"killed: ignores SIGTERM", "trap '' TERM\nwhile :; do sleep 0.1; done\n"},
      {"crashed right after setting up", "exit 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WrapperWorld w;
    WrapperTools tools = w.wrapper_tools();
    tools["ip"] = "/sbin/ip";
    tools["nft"] = "/usr/sbin/nft";
    w.engine_script(network_engine(c.then));
    ASSERT_EQ(w.run(linux_tun_wrapper(w.values(static_cast<std::uint32_t>(getpid())), tools)), 0);
    ASSERT_TRUE(eventually([&] { return fs::exists(w.data / "engine.ready"); }));
    w.stop();
    ASSERT_TRUE(eventually([&] { return w.pid_file_gone(); }, 15s));
    EXPECT_EQ(leftovers(), "");
  }

  // A guard that never finished (a power loss, say): the next start repairs it before its engine.
  ASSERT_TRUE(shell::run_program("/bin/sh", {"-c", kEngineNetwork}, 10s).ok());
  ASSERT_NE(leftovers(), "");
  WrapperWorld w;
  WrapperTools tools = w.wrapper_tools();
  tools["ip"] = "/sbin/ip";
  tools["nft"] = "/usr/sbin/nft";
  w.engine_script(
      "{ ip rule show; ip route show table 2022; nft list tables; } > \"$5/seen\"\n"
      "mv \"$5/seen\" \"$5/seen-at-start\"\n"
      "exec sleep 1000\n");
  ASSERT_EQ(w.run(linux_tun_wrapper(w.values(static_cast<std::uint32_t>(getpid())), tools)), 0);
  ASSERT_TRUE(eventually([&] { return fs::exists(w.data / "seen-at-start"); }));
  const std::string seen = read_file(w.data / "seen-at-start");
  EXPECT_EQ(seen.find("9000:"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("sing-box"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("198.18.0.0/15"), std::string::npos) << seen;
  w.stop();
  ASSERT_TRUE(eventually([&] { return w.pid_file_gone(); }));
}

}  // namespace
}  // namespace orvyn::singbox
