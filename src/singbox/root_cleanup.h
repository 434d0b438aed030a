// Removing files that a root engine (TUN mode) left in the working directory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"
#include "shell/app.h"

namespace orvyn::singbox {

enum class Elevation {
  Prompt,  // paths the user cannot delete go to one elevated "rm -rf"
  Skip,    // they stay (the warnings name them)
};

/// The next entry name of a folder listing: nullopt at the end, an error for an entry that
/// cannot be read.
using EntryReader = std::function<std::optional<Result<std::string>>()>;
/// Consecutive listing failures after which a listing is given up.
inline constexpr int kMaxListingFailures = 16;

/// The names of a listing ("." and ".." left out). An entry that cannot be read is logged and
/// skipped; the listing goes on with the next.
std::vector<std::string> list_entry_names(const EntryReader& next);

/// Unless the host runs as root: deletes every entry of the working directory (but
/// "dns-backup.txt") that another user owns, first as the current user, then those that could
/// not be deleted through one elevated removal. Right before that removal each path is checked
/// again: only plain files and folders of root (no links) in the user's own working directory
/// go to it. Everything is logged; nothing stops the caller.
void cleanup_root_owned_runtime_files(shell::App& app, Elevation elevation);

}  // namespace orvyn::singbox
