#include "isolated_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvyn::testing {

IsolatedNetwork::IsolatedNetwork() {
  saved_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (saved_ < 0) {
    error_ = std::string("open own network namespace: ") + std::strerror(errno);
    return;
  }
  if (::unshare(CLONE_NEWNET) != 0) {
    error_ = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    return;
  }
  entered_ = true;
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &ifr) != 0 ||
      (ifr.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &ifr)) != 0) {
    error_ = std::string("bring up lo: ") + std::strerror(errno);
  }
  if (s >= 0) {
    ::close(s);
  }
}

IsolatedNetwork::~IsolatedNetwork() {
  if (entered_ && ::setns(saved_, CLONE_NEWNET) != 0) {
    // The thread would stay cut off from the real loopback; later tests would fail obscurely.
    std::fprintf(stderr, "cannot return to the original network namespace: %s\n",
                 std::strerror(errno));
    std::abort();
  }
  if (saved_ >= 0) {
    ::close(saved_);
  }
}

}  // namespace orvyn::testing
