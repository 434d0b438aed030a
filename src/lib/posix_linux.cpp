// Linux: the flags that make new descriptors close-on-exec atomically, SO_PEERCRED, /proc, fsync.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "lib/posix.h"
#include "lib/sys_error.h"

namespace orvyn::posix {

int flush_to_disk(int fd) {
  return ::fsync(fd);
}

int open_exit_watch(pid_t pid) {
  // Through the system call: glibc's own declaration is not usable from C++ here. A pidfd is
  // closed on exec by itself and readable once the process has ended.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool open_pipe(int fds[2]) {
  return ::pipe2(fds, O_CLOEXEC) == 0;
}

int open_socket(int domain, int type, int protocol, bool nonblocking) {
  return ::socket(domain, type | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), protocol);
}

int accept_connection(int listen_fd) {
  return ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
}

int send_flags() {
  return MSG_NOSIGNAL;
}

std::optional<uid_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return std::nullopt;
  }
  return cred.uid;
}

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return Err(error_text(ec));
  }
  return p;
}

void die_with_parent(pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) {
    ::_exit(127);  // the parent died before the request took effect
  }
}

bool has_parent_death_signal() {
  return true;
}

}  // namespace orvyn::posix
