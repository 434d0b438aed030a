// Test harness: the real command dispatcher, facilities and managed state in a
// headless shell, driven by JSON lines on standard input. Each line is
//   {"id": N, "cmd": "name", "args": {...}}
// and gets one answer line on standard output:
//   {"id": N, "ok": true, "value": ...} or {"id": N, "ok": false, "error": "..."}
// {"id": N, "exit": code-or-null} sends an exit request through the exit hook.
// Seams that the shipped program never has come as flags:
//   --data-dir D --resource-dir R --log-dir L --sidecar-dir S --tool name=PATH
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "lib/dispatcher.h"
#include "lib/host.h"
#include "lib/log.h"
#include "shell/facilities.h"
#include "shell/headless/headless_app.h"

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
      {"xdg-open", Tool::XdgOpen},
  };
  return names;
}

void answer(const Json& msg) {
  std::string line = msg.dump();
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path data = "data";
  std::filesystem::path resources = "resources";
  std::filesystem::path logs = "logs";
  std::filesystem::path sidecars;
  auto tools = orvyn::shell::ToolPaths::system_defaults();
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
  orvyn::shell::HeadlessApp app(std::move(options));

  app.states().manage<orvyn::shell::StoreFacility>(
      orvyn::shell::make_system_secret_store("ORVYNJS"));
  app.states().manage<orvyn::shell::OpenerFacility>(
      orvyn::shell::OpenerFacility{std::make_unique<orvyn::shell::ToolUrlOpener>()});
  orvyn::host::register_managed_state(app);
  orvyn::Dispatcher commands;
  orvyn::host::install_commands(commands);
  orvyn::Dispatcher facilities;
  orvyn::shell::install_facilities(facilities);

  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      Json msg = Json::parse(line, nullptr, false);
      if (msg.is_discarded() || !msg.is_object() || !msg.contains("id")) {
        std::fprintf(stderr, "bad request line: %s\n", line.c_str());
        continue;
      }
      app.run_on_main([&app, &commands, &facilities, msg]() mutable {
        Json id = msg["id"];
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
