// The engine's host commands.
#pragma once

#include "lib/dispatcher.h"

namespace orvyn::singbox {

/// `start_singbox` (asynchronous), `stop_singbox`, `singbox_status`, `write_singbox_config` and
/// `read_singbox_config`.
void register_commands(Dispatcher& d);

}  // namespace orvyn::singbox
