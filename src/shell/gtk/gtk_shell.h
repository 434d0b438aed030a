// Entry of the GTK 3 + WebKitGTK shell. This header has no GTK types: the
// host's start-up code uses it without depending on GTK.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lib/dispatcher.h"
#include "shell/app.h"
#include "shell/shell_config.h"

namespace orvyn::shell {

/// What the host hands to the shell.
struct HostHooks {
  /// Registers the host's managed state (after the shell's own facilities).
  std::function<void(App&)> register_state;
  /// Fills the command table.
  std::function<void(Dispatcher&)> install_commands;
  /// The one-time setup hook; a failure stops start-up with "Failed to setup app: {}".
  std::function<Status(App&)> setup;
  /// Another launch reached this instance.
  std::function<void(App&)> second_launch;
  /// A close request of a window; return true to cancel the close.
  std::function<bool(App&, Window&)> close_requested;
  /// Exit requests and the exit itself.
  RunEventHandler run_event;
};

/// Runs the program: single-instance guard, facilities, state, window, event loop. Never returns.
[[noreturn]] void run_gtk_shell(const ShellConfig& config, HostHooks hooks,
                                std::vector<std::string> argv);

}  // namespace orvyn::shell
