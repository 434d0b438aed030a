#include "lib/host.h"

#include <algorithm>

#include "elevation/elevation.h"
#include "install_marker/install_marker.h"
#include "lib/log.h"
#include "singbox/commands.h"
#include "singbox/orphan.h"
#include "singbox/startup_recovery.h"
#include "singbox/state.h"

namespace orvyn::host {

bool launched_minimized(const std::vector<std::string>& argv) {
  return std::any_of(argv.begin(), argv.end(),
                     [](const std::string& a) { return a == kMinimizedFlag; });
}

void install_commands(Dispatcher& d) {
  elevation::register_commands(d);
  install_marker::register_commands(d);
  singbox::register_commands(d);
}

void register_managed_state(shell::App& app) {
  app.states().manage<singbox::SingboxState>();
  // The system-proxy flag follows here when that module lands.
}

namespace {

void show_and_focus_main(shell::App& app) {
  if (shell::Window* w = app.window(shell::kMainWindowLabel)) {
    w->show();
    w->set_focus();
  }
}

}  // namespace

Status setup_hook(shell::App& app, const SetupContext& context) {
  // 1. First-run launch at login: not built yet; nothing is enabled here.
  // 2. Clearing a system proxy left by an earlier run: not built yet.
  // 3. Tray.
  if (context.build_tray) {
    if (auto tray = context.build_tray(app); !tray) {
      return tray;
    }
  }
  // 4. Engine start-up recovery: DNS restore, root-owned files, log reset, rule sets.
  if (auto rules = singbox::run_startup_recovery(app); !rules) {
    log::warn(log::kLib, "ensure CN rule sets on startup: {}", rules.error());
  }
  // 5. Hidden start.
  if (launched_minimized(context.argv)) {
    if (shell::Window* w = app.window(shell::kMainWindowLabel)) {
      w->hide();
    }
  }
  return Ok();
}

void exit_hook(shell::App& app, shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEvent::Kind::ExitRequested:
      if (!event.code) {
        event.prevent_exit = true;  // the program keeps running in the tray
      }
      break;
    case shell::RunEvent::Kind::Exit:
      // 1. Any engine process, by name (no orderly stop: a root engine ends through its guard).
      singbox::kill_orphan_singbox(app.tools());
      // 2. Restoring the system proxy comes with the system-proxy controller.
      break;
  }
}

void on_second_launch(shell::App& app) {
  show_and_focus_main(app);
}

bool on_close_requested(shell::App& /*app*/, shell::Window& window) {
  window.hide();
  return true;
}

}  // namespace orvyn::host
