// Entry of the engine tests. The engine's loopback ports are fixed and machine-wide; where the
// system allows it, this run gets a network namespace of its own so that an engine of another
// program (or another test run) on the same machine cannot make the tests fail, and the other
// way round. Without that right the tests share the machine's loopback.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

bool loopback_up() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    return false;
  }
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  if (ok) {
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    ok = ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  }
  close(fd);
  return ok;
}

bool private_network() {
  if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    return false;
  }
  return loopback_up();
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists: a namespace change applies to the calling thread only.
  if (!private_network()) {
    std::fprintf(stderr, "engine tests: no private network namespace, using the machine's\n");
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
