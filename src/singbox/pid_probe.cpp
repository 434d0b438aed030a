#include "singbox/pid_probe.h"

#include <signal.h>

#include <cerrno>
#include <limits>

namespace orvyn::singbox {

int signal_zero_probe(std::uint32_t pid) {
  if (::kill(static_cast<pid_t>(pid), 0) == 0) {
    return 0;
  }
  return errno;
}

bool macos_pid_alive(std::uint32_t pid, const PidProbe& probe) {
  // kill() reads 0 and negative values as process groups.
  if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) {
    return false;
  }
  int err = probe(pid);
  return err == 0 || err == EPERM;
}

}  // namespace orvyn::singbox
