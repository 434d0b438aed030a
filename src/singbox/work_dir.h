// The engine's working directory: the application data directory. Every
// engine runtime file lives there.
#pragma once

#include <filesystem>

#include "lib/result.h"
#include "shell/paths.h"

namespace orvyn::singbox {

// Files of the working directory.
inline constexpr const char* kConfigFile = "config.json";
inline constexpr const char* kBoxLog = "box.log";
inline constexpr const char* kTunLog = "singbox-tun.log";  // in a TUN run's folder
inline constexpr const char* kTunPidFile = "tun.pid";      // in a TUN run's folder
inline constexpr const char* kDnsBackup = "dns-backup.txt";
inline constexpr const char* kTunWrapper = "tun-up.sh";

/// Resolves the data directory and makes sure it exists readable by the user only
/// (`ensure_private_dir`). Nothing is cached.
Result<std::filesystem::path> work_dir(const shell::Paths& paths);

}  // namespace orvyn::singbox
