// What each platform's shell gives the host's entry routine: running the program with the host's
// hooks, and the tray. The GTK shell (Linux, src/shell/gtk/) and the Cocoa shell (macOS,
// src/shell/cocoa/) each define both; CMake or the macOS build picks one. No platform's types
// appear here.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/dispatcher.h"
#include "shell/app.h"
#include "shell/shell_config.h"
#include "shell/tray.h"

namespace orvyn::shell {

/// What the host hands to the shell.
struct HostHooks {
  /// Registers the host's managed state (after the shell's own facilities).
  std::function<void(App&)> register_state;
  /// Fills the command table.
  std::function<void(Dispatcher&)> install_commands;
  /// The one-time setup hook; a failure stops start-up with "Failed to setup app: {}".
  std::function<Status(App&)> setup;
  /// Another launch reached this instance (or, on macOS, the Dock icon was clicked).
  std::function<void(App&)> second_launch;
  /// A close request of a window; return true to cancel the close.
  std::function<bool(App&, Window&)> close_requested;
  /// Exit requests and the exit itself.
  RunEventHandler run_event;
};

/// Runs the program: single-instance guard, facilities, state, window, event loop. Never returns.
[[noreturn]] void run_shell(const ShellConfig& config, HostHooks hooks,
                            std::vector<std::string> argv);

/// Creates the tray icon and its menu (main thread, from the setup hook).
Result<std::shared_ptr<Tray>> create_tray(App& app, TrayLayout layout);

}  // namespace orvyn::shell
