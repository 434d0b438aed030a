// Making a write survive a power loss: a file's data is on the disk once the file is flushed, a
// file's name (a create, a rename, an unlink) once its folder is.
#pragma once

#include <filesystem>

#include "lib/result.h"

namespace orvyn {

/// Flushes the folder's entries to the disk: files created, renamed or removed in it, and folders
/// made in it, survive a power loss from then on. A file system that cannot flush a folder counts
/// as done. The system's text on failure.
Status sync_folder(const std::filesystem::path& dir);

}  // namespace orvyn
