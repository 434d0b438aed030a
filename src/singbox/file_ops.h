// File helpers of the engine's working directory, each reporting the system's
// own error text.
#pragma once

#include <filesystem>
#include <string>

#include "lib/result.h"

namespace orvyn::singbox {

/// The whole file as bytes.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

/// True when the path's metadata can be read (following a symbolic link).
bool metadata_readable(const std::filesystem::path& path);

}  // namespace orvyn::singbox
