// macOS: close-on-exec and non-blocking through fcntl, SO_NOSIGPIPE on sockets,
// getpeereid, _NSGetExecutablePath, F_FULLFSYNC. No parent-death signal exists here.
#include <fcntl.h>
#include <mach-o/dyld.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lib/posix.h"
#include "lib/sys_error.h"

namespace orvyn::posix {
namespace {

bool set_fd_flag(int fd, int get, int set, int flag) {
  int flags = ::fcntl(fd, get);
  return flags >= 0 && ::fcntl(fd, set, flags | flag) == 0;
}

bool close_on_exec(int fd) {
  return set_fd_flag(fd, F_GETFD, F_SETFD, FD_CLOEXEC);
}

void close_keeping_errno(int fd) {
  int e = errno;
  ::close(fd);
  errno = e;
}

}  // namespace

bool open_pipe(int fds[2]) {
  if (::pipe(fds) != 0) {
    return false;
  }
  if (!close_on_exec(fds[0]) || !close_on_exec(fds[1])) {
    close_keeping_errno(fds[0]);
    close_keeping_errno(fds[1]);
    return false;
  }
  return true;
}

int open_socket(int domain, int type, int protocol, bool nonblocking) {
  int fd = ::socket(domain, type, protocol);
  if (fd < 0) {
    return -1;
  }
  int one = 1;
  if (!close_on_exec(fd) || (nonblocking && !set_fd_flag(fd, F_GETFL, F_SETFL, O_NONBLOCK)) ||
      ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one) != 0) {
    close_keeping_errno(fd);
    return -1;
  }
  return fd;
}

int accept_connection(int listen_fd) {
  int fd = ::accept(listen_fd, nullptr, nullptr);
  if (fd < 0) {
    return -1;
  }
  int one = 1;
  // An accepted socket inherits O_NONBLOCK from the listener on BSD systems: not wanted here.
  int flags = ::fcntl(fd, F_GETFL);
  if (!close_on_exec(fd) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one) != 0) {
    close_keeping_errno(fd);
    return -1;
  }
  return fd;
}

int send_flags() {
  return 0;  // the sockets carry SO_NOSIGPIPE instead
}

std::optional<uid_t> peer_uid(int fd) {
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(fd, &uid, &gid) != 0) {
    return std::nullopt;
  }
  return uid;
}

Result<std::filesystem::path> current_executable() {
  std::uint32_t size = 0;
  (void)_NSGetExecutablePath(nullptr, &size);
  std::vector<char> raw(size + 1, '\0');
  if (_NSGetExecutablePath(raw.data(), &size) != 0) {
    return Err(errno_text(ENAMETOOLONG));
  }
  char resolved[PATH_MAX];
  if (::realpath(raw.data(), resolved) == nullptr) {
    return Err(errno_text(errno));
  }
  return std::filesystem::path(resolved);
}

int flush_to_disk(int fd) {
  if (::fcntl(fd, F_FULLFSYNC) == 0) {
    return 0;
  }
  return ::fsync(fd);  // a file system without F_FULLFSYNC (network, FAT)
}

// No descriptor here: the child's reader looks for its end every 100 ms.
int open_exit_watch(pid_t /*pid*/) {
  return -1;
}

void die_with_parent(pid_t /*parent*/) {}

bool has_parent_death_signal() {
  return false;
}

}  // namespace orvyn::posix
