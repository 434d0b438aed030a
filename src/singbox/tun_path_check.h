// What the root wrapper may trust. It runs as root on paths in the user's data
// folder, so that folder's path must be one that nobody else can change, as a
// privileged tool checks its own files before use; and the engine log that the
// root engine appends to must be the user's own plain file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "lib/result.h"

namespace orvyn::singbox {

/// The start's refusal: "数据文件夹不安全，无法开启 TUN 模式：" and the reason.
inline constexpr const char* kTunUnsafeFolder = "数据文件夹不安全，无法开启 TUN 模式：{}";

/// What lstat says of one path (a link is not followed).
struct PathOwner {
  uid_t uid = 0;
  mode_t mode = 0;
};

/// lstat of a path; the system's text when it fails.
using PathLookup = std::function<Result<PathOwner>(const std::filesystem::path&)>;

/// lstat through the system.
Result<PathOwner> lstat_owner(const std::filesystem::path& path);

/// Walks from the folder up to "/" (the path as given and, when it differs, the path with every
/// link resolved). Every entry belongs to `user` or to root; a folder of the user's is not
/// writable by group or others; a folder of root's that others may write has the sticky bit (as
/// /tmp). Gives the refusal text naming the first entry that breaks this.
Status check_private_path(const std::filesystem::path& dir, uid_t user,
                          const PathLookup& lookup = lstat_owner);

/// The engine log: created (the user's, 0600) when missing; refused when it is not a plain file
/// of the user's (a link, a folder, another user's file).
Status ensure_user_log(const std::filesystem::path& path, uid_t user);

}  // namespace orvyn::singbox
