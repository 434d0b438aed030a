// The privileged TUN start: the engine as root, launched by a wrapper script
// behind the administrator prompt.
#pragma once

#include "lib/result.h"
#include "shell/app.h"
#include "singbox/state.h"

namespace orvyn::singbox {

/// Starts the root engine and records its process id in `tun_pid`; the error text otherwise.
Status start_macos_tun(shell::App& app, SingboxState& state);

}  // namespace orvyn::singbox
