// Test harness: the real command dispatcher, facilities and managed state in a
// headless shell, driven by JSON lines on standard input. Each line is
//   {"id": N, "cmd": "name", "args": {...}}
// and gets one answer line on standard output:
//   {"id": N, "ok": true, "value": ...} or {"id": N, "ok": false, "error": "..."}
// {"id": N, "exit": code-or-null} sends an exit request through the exit hook.
// Seams that the shipped program never has come as flags:
//   --data-dir D --resource-dir R --log-dir L --sidecar-dir S --tool name=PATH
//   --startup-recovery macos|other   runs the engine's start-up recovery first, as the
//                                    setup hook does, for that platform's behaviour
//   --setup-hook yes                 runs the host's setup hook first, as the program's start
//                                    does (launch at login left alone, no tray): the stale
//                                    system proxy check and this build's start-up recovery
//   --relay-ca-file PEM (trusted instead of the system store; verification stays on)
//   --relay-connect-timeout-ms N --relay-total-timeout-ms N
//   --tun-platform macos|linux       which TUN start runs (default: this build's)
//   --tun-tool name=PATH             a tool of the root wrapper (pkill, pgrep, route,
//                                    networksetup, dscacheutil, killall, ip, nft) put elsewhere
//   --tun-host-root yes|no           whether the host counts as root (default: no)
//   --system-bus ADDRESS             hears sleep, wake and network changes (logind,
//                                    NetworkManager) on this bus, as the program does on the
//                                    system bus
//   --clock movable                  the host's clock can be moved forward:
//                                    {"id": N, "advance_clock_ms": M} moves it M ms on (waits
//                                    still take real time; limits over time see the jump)
// networksetup, gsettings, osascript and pkexec are absent unless named with --tool, the root
// wrapper's tools unless named with --tun-tool.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "autostart/launch_at_login.h"
#include "lib/dispatcher.h"
#include "lib/host.h"
#include "lib/log.h"
#include "lib/system_watch.h"
#include "passport_http/relay_options.h"
#include "shell/facilities.h"
#include "shell/headless/headless_app.h"
#include "singbox/startup_recovery.h"
#include "singbox/tun_options.h"

namespace {

using orvyn::Json;
using orvyn::shell::Tool;

const std::map<std::string, Tool>& tool_names() {
  static const std::map<std::string, Tool> names = {
      {"pkill", Tool::Pkill},
      {"sh", Tool::Sh},
      {"osascript", Tool::Osascript},
      {"networksetup", Tool::Networksetup},
      {"dscacheutil", Tool::Dscacheutil},
      {"killall", Tool::Killall},
      {"route", Tool::Route},
      {"gsettings", Tool::Gsettings},
      {"opener", Tool::Opener},
      {"pkexec", Tool::Pkexec},
  };
  return names;
}

std::optional<std::chrono::milliseconds> parse_millis(const std::string& text) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v == 0 || v > 3'600'000) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(v);
}

void answer(const Json& msg) {
  std::string line = msg.dump();
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Real time, moved forward on request: a test compresses hours into seconds for what the host
// limits over time (the proxy guard's re-applies) while every wait still takes its real time.
class MovableClock final : public orvyn::shell::Clock {
 public:
  std::chrono::steady_clock::time_point now() override {
    std::lock_guard lock(mu_);
    return std::chrono::steady_clock::now() + offset_;
  }
  std::chrono::system_clock::time_point wall_now() override {
    std::lock_guard lock(mu_);
    return std::chrono::system_clock::now() +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(offset_);
  }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mu_);
    offset_ += by;
  }

 private:
  std::mutex mu_;
  std::chrono::milliseconds offset_{0};
};

// The harness leaves launch at login alone: only the first-run marker is written.
class NoLaunchAtLogin final : public orvyn::autostart::LaunchAtLogin {
 public:
  orvyn::Status enable() override { return orvyn::Ok(); }
  orvyn::Status disable() override { return orvyn::Ok(); }
  bool is_enabled() override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
  orvyn::host::ignore_broken_pipes();
  std::filesystem::path data = "data";
  std::filesystem::path resources = "resources";
  std::filesystem::path logs = "logs";
  std::filesystem::path sidecars;
  std::optional<orvyn::singbox::Platform> startup_recovery;
  bool setup_hook = false;
  auto tools = orvyn::shell::ToolPaths::system_defaults();
  orvyn::passport_http::RelayOptions relay;
  orvyn::singbox::TunOptions tun;
  std::optional<std::string> system_bus;
  MovableClock movable_clock;
  bool clock_movable = false;
  // The system proxy commands and the exit hook change the machine's proxy settings: the
  // harness runs a settings tool only when a test names one.
  tools.with(Tool::Networksetup, "/nonexistent/networksetup");
  tools.with(Tool::Gsettings, "/nonexistent/gsettings");
  // Nor does it ever raise a real administrator prompt or run the root wrapper's system tools:
  // a TUN start needs fake ones, and counts the harness as a user whatever its user id.
  tools.with(Tool::Osascript, "/nonexistent/osascript");
  tools.with(Tool::Pkexec, "/nonexistent/pkexec");
  for (const auto& [name, path] : orvyn::singbox::wrapper_tool_paths()) {
    tun.wrapper_tools[name] = "/nonexistent/" + name;
  }
  tun.host_is_root = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    std::string value = argv[i + 1];
    if (flag == "--data-dir") {
      data = value;
    } else if (flag == "--resource-dir") {
      resources = value;
    } else if (flag == "--log-dir") {
      logs = value;
    } else if (flag == "--sidecar-dir") {
      sidecars = value;
    } else if (flag == "--startup-recovery") {
      if (value != "macos" && value != "other") {
        std::fprintf(stderr, "unknown platform: %s\n", value.c_str());
        return 2;
      }
      startup_recovery =
          value == "macos" ? orvyn::singbox::Platform::Macos : orvyn::singbox::Platform::Other;
    } else if (flag == "--setup-hook") {
      if (value != "yes" && value != "no") {
        std::fprintf(stderr, "bad value for %s: %s\n", flag.c_str(), value.c_str());
        return 2;
      }
      setup_hook = value == "yes";
    } else if (flag == "--relay-ca-file") {
      relay.ca_file = value;
    } else if (flag == "--relay-connect-timeout-ms" || flag == "--relay-total-timeout-ms") {
      auto ms = parse_millis(value);
      if (!ms) {
        std::fprintf(stderr, "bad value for %s: %s\n", flag.c_str(), value.c_str());
        return 2;
      }
      (flag == "--relay-connect-timeout-ms" ? relay.connect_timeout : relay.total_timeout) = *ms;
    } else if (flag == "--tun-platform") {
      if (value != "macos" && value != "linux") {
        std::fprintf(stderr, "unknown platform: %s\n", value.c_str());
        return 2;
      }
      tun.platform =
          value == "macos" ? orvyn::singbox::Platform::Macos : orvyn::singbox::Platform::Other;
    } else if (flag == "--tun-tool") {
      auto eq = value.find('=');
      if (eq == std::string::npos ||
          !orvyn::singbox::wrapper_tool_paths().contains(value.substr(0, eq))) {
        std::fprintf(stderr, "unknown wrapper tool: %s\n", value.c_str());
        return 2;
      }
      tun.wrapper_tools[value.substr(0, eq)] = value.substr(eq + 1);
    } else if (flag == "--tun-host-root") {
      if (value != "yes" && value != "no") {
        std::fprintf(stderr, "bad value for %s: %s\n", flag.c_str(), value.c_str());
        return 2;
      }
      tun.host_is_root = value == "yes";
    } else if (flag == "--system-bus") {
      system_bus = value;
    } else if (flag == "--clock") {
      if (value != "movable") {
        std::fprintf(stderr, "bad value for %s: %s\n", flag.c_str(), value.c_str());
        return 2;
      }
      clock_movable = true;
    } else if (flag == "--tool") {
      auto eq = value.find('=');
      auto it = tool_names().find(value.substr(0, eq));
      if (eq == std::string::npos || it == tool_names().end()) {
        std::fprintf(stderr, "unknown tool: %s\n", value.c_str());
        return 2;
      }
      tools.with(it->second, value.substr(eq + 1));
    } else {
      std::fprintf(stderr, "unknown flag: %s\n", flag.c_str());
      return 2;
    }
  }
  orvyn::log::configure({.to_stdout = false, .file = logs / "ORVYNJS.log"});

  orvyn::shell::HeadlessOptions options;
  options.paths = orvyn::shell::Paths::fixed(data, resources, logs, sidecars / "orvyn-harness");
  options.tools = tools;
  options.sidecar_dir = sidecars;
  options.on_run_event = orvyn::host::exit_hook;
  if (clock_movable) {
    options.clock = &movable_clock;
  }
  orvyn::shell::HeadlessApp app(std::move(options));

  app.states().manage<orvyn::shell::StoreFacility>(
      orvyn::shell::make_system_secret_store("ORVYNJS"));
  app.states().manage<orvyn::shell::OpenerFacility>(
      orvyn::shell::OpenerFacility{std::make_unique<orvyn::shell::ToolUrlOpener>()});
  orvyn::host::register_managed_state(app);
  *app.state<orvyn::passport_http::RelayOptions>() = relay;
  *app.state<orvyn::singbox::TunOptions>() = tun;
  orvyn::Dispatcher commands;
  orvyn::host::install_commands(commands);
  orvyn::Dispatcher facilities;
  orvyn::shell::install_facilities(facilities);
  if (setup_hook) {
    NoLaunchAtLogin login;
    orvyn::host::SetupContext setup;
    setup.launch_at_login = &login;
    if (auto done = orvyn::host::setup_hook(app, setup); !done) {
      std::fprintf(stderr, "Failed to setup app: %s\n", done.error().c_str());
      return 1;
    }
  }
  if (startup_recovery) {
    if (auto rules = orvyn::singbox::run_startup_recovery(app, *startup_recovery); !rules) {
      orvyn::log::warn(orvyn::log::kLib, "ensure CN rule sets on startup: {}", rules.error());
    }
  }

  if (system_bus) {
    orvyn::host::start_system_events(app, system_bus);
  }

  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      Json msg = Json::parse(line, nullptr, false);
      if (msg.is_discarded() || !msg.is_object() || !msg.contains("id")) {
        std::fprintf(stderr, "bad request line: %s\n", line.c_str());
        continue;
      }
      app.run_on_main([&app, &commands, &facilities, &movable_clock, clock_movable, msg]() mutable {
        Json id = msg["id"];
        if (msg.contains("advance_clock_ms")) {
          const Json& by = msg["advance_clock_ms"];
          if (!clock_movable || !by.is_number_unsigned()) {
            answer({{"id", id}, {"ok", false}, {"error", "the clock cannot be moved"}});
            return;
          }
          movable_clock.advance(std::chrono::milliseconds(by.get<std::uint64_t>()));
          answer({{"id", id}, {"ok", true}, {"value", nullptr}});
          return;
        }
        if (msg.contains("exit")) {
          std::optional<int> code;
          if (msg["exit"].is_number_integer()) {
            code = msg["exit"].get<int>();
          }
          answer({{"id", id}, {"ok", true}, {"value", nullptr}});
          app.request_exit(code);
          return;
        }
        std::string name = msg.value("cmd", "");
        Json args = msg.contains("args") ? msg["args"] : Json::object();
        auto reply = [id](orvyn::Result<Json> r) {
          if (r) {
            answer({{"id", id}, {"ok", true}, {"value", *r}});
          } else {
            answer({{"id", id}, {"ok", false}, {"error", r.error()}});
          }
        };
        orvyn::shell::route_call(app, commands, facilities, name, std::move(args), reply);
      });
    }
    // Standard input closed: the test runner is gone; end as the tray's quit would.
    app.request_exit(0);
  });
  reader.detach();
  int code = app.run();
  std::fflush(stdout);
  std::_Exit(code);
}
