// The engine's own log files, started anew at every host start.
#pragma once

#include "shell/app.h"

namespace orvyn::singbox {

/// Deletes "box.log" and "singbox-tun.log" when they exist, the user's own folders of earlier TUN
/// runs (with their engine output) and leftover stop flags; failures are logged as warnings.
void reset_singbox_log_files(shell::App& app);

}  // namespace orvyn::singbox
