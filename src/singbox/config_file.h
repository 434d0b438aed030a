// The engine configuration file "config.json" and its two commands.
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"
#include "shell/app.h"

namespace orvyn::singbox {

inline constexpr const char* kConfigMissing =
    "config.json not found; call write_singbox_config first";

/// Puts the rule sets in place, then stores the text unchanged (not parsed) as "config.json",
/// readable by the user only (it holds the lines' passwords). Returns the file's path as text.
Result<std::string> write_singbox_config(shell::App& app, std::string_view config_json);

/// The stored configuration text.
Result<std::string> read_singbox_config(shell::App& app);

}  // namespace orvyn::singbox
