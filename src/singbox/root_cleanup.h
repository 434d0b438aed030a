// Removing files that a root engine (TUN mode) left in the working directory.
#pragma once

#include "shell/app.h"

namespace orvyn::singbox {

enum class Elevation {
  Prompt,  // paths the user cannot delete go to one elevated "rm -rf"
  Skip,    // they stay (the warnings name them)
};

/// Unless the host runs as root: deletes every entry of the working directory (but
/// "dns-backup.txt") that another user owns, first as the current user, then those that could
/// not be deleted through one elevated removal. Everything is logged; nothing stops the caller.
void cleanup_root_owned_runtime_files(shell::App& app, Elevation elevation);

}  // namespace orvyn::singbox
