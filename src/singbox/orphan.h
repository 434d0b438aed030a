// Ending engine processes by name.
#pragma once

#include "shell/process_runner.h"

namespace orvyn::singbox {

/// Runs "pkill -x sing-box" (found through the search path) and waits; its outcome is ignored.
/// Only the user's own processes are reached.
void kill_orphan_singbox(shell::ProcessRunner& tools);

}  // namespace orvyn::singbox
