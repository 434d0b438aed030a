// The privileged TUN start: the engine as root, launched by a wrapper script
// through the system's administrator prompt (osascript on macOS, pkexec on
// Linux), watched by a guard that the wrapper leaves behind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "shell/app.h"
#include "shell/process_runner.h"
#include "singbox/state.h"

namespace orvyn::singbox {

/// The TUN start of the platform in the app's TUN options.
Status start_tun(shell::App& app, SingboxState& state);

/// Starts the root engine on macOS and records its process id in `tun_pid`; the error text
/// otherwise.
Status start_macos_tun(shell::App& app, SingboxState& state);

/// The same on Linux, with pkexec for the prompt.
Status start_linux_tun(shell::App& app, SingboxState& state);

/// A program run that starts the wrapper script.
struct WrapperCommand {
  shell::Tool tool;
  std::vector<std::string> args;
};

/// macOS: the wrapper's text as the command of osascript's administrator prompt, or through
/// "/bin/sh -c" when the host already runs as root. Root runs the text the host made, never a
/// file that the user's programs could rewrite while the prompt is open.
WrapperCommand macos_wrapper_command(std::string_view script, bool host_is_root);

/// Linux: "pkexec /bin/sh -c <text>", or "/bin/sh -c <text>" when the host already runs as root.
WrapperCommand linux_wrapper_command(std::string_view script, bool host_is_root);

}  // namespace orvyn::singbox
