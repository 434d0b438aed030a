// How a TUN start runs. The shipped program keeps the defaults: this build's
// platform, the system's own tools in the root wrapper, and the host's
// effective user id deciding whether an administrator prompt is needed. The
// host tests and the test harness change them to run the wrapper for real
// against fake tools.
#pragma once

#include <optional>

#include "shell/app.h"
#include "singbox/platform.h"
#include "singbox/tun_wrapper.h"

namespace orvyn::singbox {

struct TunOptions {
  /// Macos: the wrapper of macOS behind osascript's prompt; Other (Linux): pkexec's.
  Platform platform = kBuildPlatform;
  /// Tools of the wrapper put elsewhere (tests only).
  WrapperTools wrapper_tools;
  /// Whether the host counts as root (tests only); unset, its effective user id decides.
  std::optional<bool> host_is_root;
};

/// The app's managed options, or the defaults when none are registered.
TunOptions tun_options(shell::App& app);

/// Whether the wrapper runs without a prompt.
bool host_runs_as_root(const TunOptions& options);

}  // namespace orvyn::singbox
