// Privileged relaunch: only needed where TUN mode needs the whole program
// elevated; here only the engine is elevated, so it always fails.
#pragma once

#include "lib/dispatcher.h"

namespace orvyn::elevation {

inline constexpr const char* kRelaunchUnavailable = "relaunch_as_admin 仅 Windows 可用";

Status relaunch_as_admin();

/// `relaunch_as_admin` and `is_elevated` (always true on this platform).
void register_commands(Dispatcher& d);

}  // namespace orvyn::elevation
