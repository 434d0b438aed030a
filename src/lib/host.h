// The host's own routines that the shell calls: the command table, the
// one-time setup hook, the exit hook, the second-launch and close handlers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "autostart/launch_at_login.h"
#include "lib/dispatcher.h"
#include "shell/app.h"

namespace orvyn::host {

inline constexpr const char* kMinimizedFlag = "--minimized";

/// Ignores SIGPIPE for the whole process: a write to a pipe or socket whose reader has gone (a
/// closed standard output, a peer that hung up) fails with EPIPE instead of ending the program.
/// Programs the host starts get the default disposition back.
void ignore_broken_pipes();

/// True when any argument (the program path included) is exactly "--minimized".
bool launched_minimized(const std::vector<std::string>& argv);

/// Registers every host command.
void install_commands(Dispatcher& d);

/// Registers the host's managed state, each type once.
void register_managed_state(shell::App& app);

inline constexpr const char* kAutostartMarker = "autostart_initialized";

struct SetupContext {
  std::vector<std::string> argv;
  /// Launch at login (the platform's when null).
  autostart::LaunchAtLogin* launch_at_login = nullptr;
  /// Builds the tray icon and its menu; a failure stops start-up.
  std::function<Status(shell::App&)> build_tray;
};

/// First start only: turns launch at login on and writes the marker; later starts leave the
/// user's choice alone. Failures are logged; before the marker exists the next start tries again.
void first_run_launch_at_login(shell::App& app, autostart::LaunchAtLogin& login);

/// The one-time setup hook, on the main thread once the loop and the main window exist.
/// A failure stops start-up with "Failed to setup app: {}".
Status setup_hook(shell::App& app, const SetupContext& context);

/// The run-event callback: cancels an exit request without a code, cleans up at exit.
void exit_hook(shell::App& app, shell::RunEvent& event);

/// Another launch reached this instance: show and focus the main window.
void on_second_launch(shell::App& app);

/// Shows the main window and gives it the focus.
void show_main_window(shell::App& app);

/// The main window's close button: hide instead of closing. Without a tray host the window could
/// not be brought back, so it asks to exit with code 0 instead. Returns true (close cancelled).
bool on_close_requested(shell::App& app, shell::Window& window);

}  // namespace orvyn::host
