// A file check of the engine's working directory.
#pragma once

#include <filesystem>

namespace orvyn::singbox {

/// True when the path's metadata can be read (following a symbolic link).
bool metadata_readable(const std::filesystem::path& path);

}  // namespace orvyn::singbox
