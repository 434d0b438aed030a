#include "lib/durable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "lib/posix.h"
#include "lib/sys_error.h"

namespace orvyn {

Status sync_folder(const std::filesystem::path& dir) {
  const std::filesystem::path folder = dir.empty() ? std::filesystem::path(".") : dir;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return Err(errno_text(errno));
  }
  int err = posix::flush_to_disk(fd) == 0 ? 0 : errno;
  ::close(fd);
  // EINVAL: this file system keeps no folder data of its own to flush.
  if (err != 0 && err != EINVAL) {
    return Err(errno_text(err));
  }
  return Ok();
}

}  // namespace orvyn
