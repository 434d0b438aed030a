#include "singbox/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/sys_error.h"

namespace orvyn::singbox {
namespace fs = std::filesystem;

namespace {

bool is_dir(const fs::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Status create_private_dirs(const fs::path& dir) {
  if (dir.empty() || is_dir(dir)) {
    return Ok();
  }
  if (::mkdir(dir.c_str(), 0700) == 0) {
    return Ok();
  }
  int err = errno;
  if (err == ENOENT && dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto parent = create_private_dirs(dir.parent_path()); !parent) {
      return parent;
    }
    if (::mkdir(dir.c_str(), 0700) == 0) {
      return Ok();
    }
    err = errno;
  }
  // Someone else may have created it in between.
  if (is_dir(dir)) {
    return Ok();
  }
  return Err(errno_text(err));
}

Result<std::string> read_file_bytes(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Err(errno_text(errno));
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int e = errno;
      ::close(fd);
      return Err(errno_text(e));
    }
  }
  ::close(fd);
  return out;
}

bool metadata_readable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace orvyn::singbox
