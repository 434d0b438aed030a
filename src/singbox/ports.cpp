#include "singbox/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "lib/log.h"
#include "lib/posix.h"
#include "lib/sys_error.h"

namespace orvyn::singbox {

Status try_bind_loopback(std::uint16_t port) {
  int fd = posix::open_socket(AF_INET, SOCK_STREAM, 0, false);
  if (fd < 0) {
    return Err(errno_text(errno));
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr),  // NOLINT(*-reinterpret-cast)
                  sizeof addr);
  if (rc == 0) {
    rc = ::listen(fd, 1);
  }
  int err = errno;
  ::close(fd);
  if (rc != 0) {
    return Err(errno_text(err));
  }
  return Ok();
}

Status wait_for_ports_released(shell::Clock& clock, std::span<const std::uint16_t> ports) {
  const auto deadline = clock.now() + kPortBudget;
  for (std::uint16_t port : ports) {
    for (;;) {
      auto bound = try_bind_loopback(port);
      if (bound) {
        break;
      }
      if (clock.now() >= deadline) {
        log::warn(log::kSingbox, "wait_for_local_ports_released: 127.0.0.1:{} still occupied: {}",
                  port, bound.error());
        return Err(
            fmt::format("端口 127.0.0.1:{} 仍被占用（{}），请稍后重试", port, bound.error()));
      }
      clock.sleep_for(kPortPoll);
    }
  }
  return Ok();
}

Status wait_for_local_ports_released(shell::Clock& clock) {
  return wait_for_ports_released(clock, kEnginePorts);
}

}  // namespace orvyn::singbox
