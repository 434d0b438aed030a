// The install identity: a text that stays the same while the per-user data
// folder exists and changes when that folder is created afresh.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "lib/dispatcher.h"
#include "shell/app.h"

namespace orvyn::install_marker {

inline constexpr const char* kMarkerFile = "install_id";

/// "macos-" and the milliseconds since the epoch (0 before 1970).
std::string make_install_id(std::chrono::system_clock::time_point now);

/// The stored identity (trimmed), or a new one written to the marker; nullopt when none could be
/// stored. Never fails.
std::optional<std::string> read_install_id(shell::App& app);

void register_commands(Dispatcher& d);

}  // namespace orvyn::install_marker
