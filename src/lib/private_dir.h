// The application's own folders (data, logs): readable by the user only.
#pragma once

#include <filesystem>

#include "lib/result.h"

namespace orvyn {

/// Creates the folder and every missing parent with permission bits 0700. An existing folder
/// that this user owns is tightened to 0700 (an earlier version or another program may have made
/// it with the default bits); one of another owner is left as it is. Each folder it makes is
/// flushed into its parent, so it survives a power loss. The system's text on failure.
Status ensure_private_dir(const std::filesystem::path& dir);

}  // namespace orvyn
