#include "lib/private_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/durable.h"
#include "lib/sys_error.h"

namespace orvyn {
namespace fs = std::filesystem;

namespace {

bool is_dir(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A new folder survives a power loss once its parent is flushed; the files written into it later
// would otherwise be lost with it.
Status made(const fs::path& dir) {
  return sync_folder(dir.parent_path());
}

Status create(const fs::path& dir) {
  if (dir.empty() || is_dir(dir)) {
    return Ok();
  }
  if (::mkdir(dir.c_str(), 0700) == 0) {
    return made(dir);
  }
  int err = errno;
  if (err == ENOENT && dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto parent = create(dir.parent_path()); !parent) {
      return parent;
    }
    if (::mkdir(dir.c_str(), 0700) == 0) {
      return made(dir);
    }
    err = errno;
  }
  // Someone else may have created it in between.
  if (is_dir(dir)) {
    return Ok();
  }
  return Err(errno_text(err));
}

}  // namespace

Status ensure_private_dir(const fs::path& dir) {
  if (auto created = create(dir); !created) {
    return created;
  }
  struct stat st {};
  if (dir.empty() || ::stat(dir.c_str(), &st) != 0) {
    return Ok();
  }
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 &&
      ::chmod(dir.c_str(), st.st_mode & 0700) != 0) {
    return Err(errno_text(errno));
  }
  return Ok();
}

}  // namespace orvyn
