#include "singbox/tun_path_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "lib/sys_error.h"
#include "lib/text.h"

namespace orvyn::singbox {
namespace fs = std::filesystem;

namespace {

Error refuse(const std::string& reason) {
  return Err(fmt::format(kTunUnsafeFolder, reason));
}

std::string shown(const fs::path& path) {
  return utf8_lossy(path.string());
}

// "/", "/a", "/a/b", ... of an absolute path.
std::vector<fs::path> prefixes(const fs::path& path) {
  std::vector<fs::path> out;
  fs::path at;
  for (const auto& part : path.lexically_normal()) {
    if (part.empty()) {
      continue;  // the empty element after a trailing separator
    }
    at /= part;
    out.push_back(at);
  }
  return out;
}

Status check_entries(const fs::path& dir, uid_t user, const PathLookup& lookup) {
  for (const auto& entry : prefixes(dir)) {
    auto info = lookup(entry);
    if (!info) {
      return refuse(fmt::format("无法检查 {}（{}）", shown(entry), info.error()));
    }
    if (info->uid != user && info->uid != 0) {
      return refuse(fmt::format("{} 属于其他用户", shown(entry)));
    }
    if (S_ISLNK(info->mode)) {
      continue;  // a link cannot be changed, only replaced by whoever may write its folder
    }
    const bool others_write = (info->mode & S_IWOTH) != 0;
    const bool group_write = (info->mode & S_IWGRP) != 0;
    const bool unsafe = info->uid == user && info->uid != 0
                            ? group_write || others_write
                            : others_write && (info->mode & S_ISVTX) == 0;
    if (unsafe) {
      return refuse(fmt::format("{} 可被其他用户写入", shown(entry)));
    }
  }
  return Ok();
}

}  // namespace

Result<PathOwner> lstat_owner(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return Err(errno_text(errno));
  }
  return PathOwner{st.st_uid, st.st_mode};
}

Status check_private_path(const fs::path& dir, uid_t user, const PathLookup& lookup) {
  if (auto checked = check_entries(dir, user, lookup); !checked) {
    return checked;
  }
  std::error_code ec;
  const fs::path resolved = fs::canonical(dir, ec);
  if (ec) {
    return refuse(fmt::format("无法检查 {}（{}）", shown(dir), error_text(ec)));
  }
  if (resolved != dir.lexically_normal()) {
    return check_entries(resolved, user, lookup);
  }
  return Ok();
}

Status ensure_user_log(const fs::path& path, uid_t user) {
  // Created only when nothing is there (a link in its place is not followed).
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return Ok();
  }
  if (errno != EEXIST) {
    return refuse(fmt::format("无法创建 {}（{}）", shown(path), errno_text(errno)));
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != user) {
    return refuse(fmt::format("{} 不是当前用户的普通文件", shown(path)));
  }
  return Ok();
}

}  // namespace orvyn::singbox
