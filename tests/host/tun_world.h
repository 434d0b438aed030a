// A world for the root TUN start's tests: the wrappers run for real with /bin/sh in a temporary
// folder against fake system tools and a fake engine, and the host's start against fake
// administrator prompts (tests/fakes/osascript, tests/fakes/pkexec) that run the wrapper as the
// same user.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "fake_networksetup.h"
#include "lib/text.h"
#include "singbox/supervisor.h"
#include "singbox/tun_files.h"
#include "singbox/tun_launch.h"
#include "singbox/tun_options.h"
#include "singbox/tun_route.h"
#include "singbox/tun_wrapper.h"
#include "singbox/work_dir.h"
#include "singbox_support.h"

namespace orvyn::singbox::tun_world {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::eventually;
using testing::fake_engine;
using testing::fake_tool;
using testing::FakeNetworksetup;
using testing::make_app;
using testing::read_file;
using testing::TempDir;
using testing::tool_calls;
using testing::write_file;
using testing::write_script;
using Calls = std::vector<std::vector<std::string>>;

inline const fs::path kFakes = fs::path(ORVYN_SOURCE_DIR) / "tests" / "fakes";

/// A home folder whose name would break out of a bare single-quoted value (and run a command).
inline constexpr const char* kAwkwardHome = "O'Brien $(touch PWNED) `touch PWNED`";

/// The wrapper's system tools that the worlds replace with recording fakes.
inline const std::vector<std::string> kFakedTools = {"pkill", "route", "dscacheutil", "killall",
                                                     "pgrep", "ip",    "nft"};

/// A fake elevation tool (tests/fakes/<name>) with its answer, its call log and the subreaper;
/// `before` runs first, in the prompt's own shell (a held prompt, a umask of its own).
inline fs::path fake_elevation(const fs::path& dir, const std::string& name,
                               const std::string& answer, const std::string& before = "") {
  return write_script(dir / name, before + "FAKE_ELEVATION_ANSWER='" + answer +
                                      "' FAKE_ELEVATION_LOG='" + (dir / (name + ".log")).string() +
                                      "' FAKE_SUBREAPER='" + ORVYN_SUBREAPER_PATH + "' exec '" +
                                      (kFakes / name).string() + "' \"$@\"\n");
}

/// The calls of a fake prompt's log, each its arguments joined by spaces.
inline std::vector<std::string> prompt_calls(const fs::path& log) {
  std::vector<std::string> calls;
  const std::string text = read_file(log);
  size_t start = 0;
  for (size_t nul = text.find('\0'); nul != std::string::npos; nul = text.find('\0', start)) {
    calls.push_back(text.substr(start, nul - start));
    start = nul + 1;
  }
  return calls;
}

/// Services as the fake networksetup keeps them: Wi-Fi with two DNS servers, Ethernet with
/// none, and a disabled Bluetooth service that is never touched.
inline json sample_services() {
  return {{"services",
           {{{"name", "Wi-Fi"}, {"dns", {"1.1.1.1", "8.8.8.8"}}},
            {{"name", "Ethernet"}},
            {{"name", "Bluetooth PAN"}, {"enabled", false}, {"dns", {"9.9.9.9"}}}}}};
}

inline std::vector<std::string> dns_of(const FakeNetworksetup& ns, const std::string& service) {
  return ns.find(service).at("dns").get<std::vector<std::string>>();
}

/// A temporary world for the wrappers: fake system tools in tools/, the host's folders under a
/// home whose name needs quoting (data/ is the working directory, with the user's "box.log"; the
/// engine lives in bin/), and the id of the run the wrapper is filled for.
struct WrapperWorld {
  TempDir dir;
  fs::path tools = dir / "tools";
  fs::path home = dir / kAwkwardHome;
  fs::path data = home / "data";
  fs::path bin = home / "bin";
  FakeNetworksetup networksetup;
  std::string run_id = new_tun_run_id();

  explicit WrapperWorld(const json& services = sample_services())
      : networksetup(dir / "tools", services) {
    fs::create_directories(data);
    write_file(data / "box.log", "");
    fake_engine(bin);
    for (const auto& name : kFakedTools) {
      // The network tools fail, as with nothing to remove: the clean-up tries each step once.
      fake_tool(tools, name, name == "ip" || name == "nft" ? "exit 2\n" : "exit 0\n");
    }
  }

  [[nodiscard]] WrapperTools wrapper_tools() const {
    WrapperTools t = {{"networksetup", networksetup.path().string()}};
    for (const auto& name : kFakedTools) {
      t[name] = (tools / name).string();
    }
    return t;
  }

  [[nodiscard]] TunRun run() const {
    TunRun run;
    run.id = run_id;
    run.dir = data;
    run.engine = bin / "sing-box";
    run.config = data / "config.json";
    run.run_dir = tun_run_dir(data, run_id);
    run.pid_file = tun_pid_path(data, run_id);
    run.stop_flag = tun_stop_path(data, run_id);
    run.log_file = tun_log_path(data, run_id);
    run.dns_backup = data / "dns-backup.txt";
    run.box_log = data / "box.log";
    return run;
  }

  [[nodiscard]] TunWrapperValues values(std::uint32_t app_pid, const DefaultRoute& route = {},
                                        uid_t app_uid = ::geteuid()) const {
    TunWrapperValues v = run().wrapper_values(app_pid, app_uid);
    v.iface = route.iface;
    v.gateway = route.gateway;
    return v;
  }

  /// Runs the text with "/bin/sh -c", as root's prompt would; its orphans (engine, guard) are
  /// reaped when they end. Gives the exit status; `err` gets the standard error.
  int run(const std::string& script, std::string* err = nullptr) const {
    auto ran = shell::run_program(ORVYN_SUBREAPER_PATH, {"/bin/sh", "-c", script},
                                  std::chrono::seconds(60));
    EXPECT_TRUE(ran.ok());
    if (err != nullptr) {
      *err = ran->err;
    } else {
      EXPECT_EQ(ran->err, "");
    }
    return ran->code.value_or(-1);
  }

  void engine_script(const std::string& body) const { write_file(data / "config.json", body); }
  [[nodiscard]] Calls calls(const std::string& tool) const { return tool_calls(tools, tool); }
  [[nodiscard]] fs::path run_dir() const { return tun_run_dir(data, run_id); }
  [[nodiscard]] std::uint32_t pid() const {
    return parse_tun_pid(read_file(tun_pid_path(data, run_id))).value_or(0);
  }
  [[nodiscard]] bool pid_file_gone() const { return !fs::exists(tun_pid_path(data, run_id)); }
  void stop() const { write_file(tun_stop_path(data, run_id), "1"); }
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
  StandInHost(const StandInHost&) = delete;
  StandInHost& operator=(const StandInHost&) = delete;
  void end() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
};

inline const std::string kLongEngine = "echo engine up; echo engine warning >&2; exec sleep 1000\n";

inline ::testing::AssertionResult started_ok(shell::App& app, SingboxState& state, bool tun_mode) {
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
  std::string answer;

  TunApp(Platform platform, std::string prompt_answer, bool host_is_root = false,
         shell::Clock* clock = nullptr)
      : answer(std::move(prompt_answer)) {
    const fs::path& tools = world.tools;
    fake_tool(tools, "host-pkill");
    fake_tool(tools, "host-route", "printf 'gateway: 192.168.1.1\\ninterface: en0\\n'\n");
    hold_prompt("");
    shell::HeadlessOptions o;
    o.tools = world.networksetup.tool_paths()
                  .with(shell::Tool::Pkill, (tools / "host-pkill").string())
                  .with(shell::Tool::Route, (tools / "host-route").string())
                  .with(shell::Tool::Osascript, (tools / "osascript").string())
                  .with(shell::Tool::Pkexec, (tools / "pkexec").string())
                  .with(shell::Tool::Sh, (tools / "sh").string());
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
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(world.data, ec)) {
      const std::string name = entry.path().filename().string();
      if (is_tun_run_entry(name) && fs::exists(entry.path() / kTunPidFile)) {
        write_file(world.data / (name + ".stop"), "1");
        eventually([&] { return !fs::exists(entry.path() / kTunPidFile); });
      }
    }
  }
  TunApp(const TunApp&) = delete;
  TunApp& operator=(const TunApp&) = delete;

  /// The prompts (and the shell of a root host) run these commands before they answer, in the
  /// prompt's own shell: what the user's other programs may do while the prompt is open.
  void hold_prompt(const std::string& before) const {
    fake_elevation(world.tools, "osascript", answer, before);
    fake_elevation(world.tools, "pkexec", answer, before);
    fake_tool(world.tools, "sh", before + "exec '" + ORVYN_SUBREAPER_PATH + "' /bin/sh \"$@\"\n");
  }

  [[nodiscard]] std::vector<std::string> prompts(const std::string& tool) const {
    return prompt_calls(world.tools / (tool + ".log"));
  }
  /// The id of the last start's run, from the record of the text root ran.
  [[nodiscard]] std::string last_run() const {
    std::smatch m;
    const std::string text = read_file(world.data / "tun-up.sh");
    return std::regex_search(text, m, std::regex("tun-([0-9a-f]{16})")) ? m[1].str() : "";
  }
  [[nodiscard]] fs::path pid_file() const { return tun_pid_path(world.data, last_run()); }
  [[nodiscard]] std::uint32_t pid() const {
    return parse_tun_pid(read_file(pid_file())).value_or(0);
  }
  [[nodiscard]] bool pid_file_gone() const { return !fs::exists(pid_file()); }
};

}  // namespace orvyn::singbox::tun_world
