#include "latency/tcp_ping.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <memory>

#include <fmt/core.h>

#include "lib/posix.h"
#include "lib/sys_error.h"

namespace orvyn::latency {
namespace {

struct AddrInfoDeleter {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_;
};

/// "[::1]" as a host is the literal ::1 (the way it is written inside URLs).
std::string strip_brackets(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

/// Connects before the deadline; the system's error text on failure.
Status connect_before(const addrinfo& ai, std::chrono::steady_clock::time_point deadline) {
  Socket s(posix::open_socket(ai.ai_family, ai.ai_socktype, ai.ai_protocol, true));
  if (s.fd() < 0) {
    return Err(errno_text(errno));
  }
  if (::connect(s.fd(), ai.ai_addr, ai.ai_addrlen) == 0) {
    return Ok();
  }
  if (errno != EINPROGRESS) {
    return Err(errno_text(errno));
  }
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return Err(errno_text(ETIMEDOUT));
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    pollfd p{s.fd(), POLLOUT, 0};
    int wait =
        static_cast<int>(std::min<std::int64_t>(left.count(), std::numeric_limits<int>::max()));
    int n = ::poll(&p, 1, wait);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return Err(errno_text(errno));
    }
    if (n == 0) {
      continue;  // the loop re-checks the limit
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
      return Err(errno_text(errno));
    }
    if (err != 0) {
      return Err(errno_text(err));
    }
    return Ok();
  }
}

}  // namespace

std::chrono::milliseconds effective_timeout(std::uint64_t timeout_ms) {
  // Bounded so that adding it to a time stamp cannot overflow (about 292 years in nanoseconds).
  constexpr std::uint64_t kMax = 100ULL * 365 * 24 * 3600 * 1000;
  return std::chrono::milliseconds(std::clamp<std::uint64_t>(timeout_ms, 1, kMax));
}

std::uint64_t whole_milliseconds(std::chrono::steady_clock::duration elapsed) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

Result<std::uint64_t> tcp_ping_blocking(const std::string& host, std::uint16_t port,
                                        std::uint64_t timeout_ms) {
  if (host.find('\0') != std::string::npos) {
    // The resolver takes a C string: it would look up only what comes before the NUL.
    return Err(fmt::format("resolve failed: {}", gai_strerror(EAI_NONAME)));
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  int rc = ::getaddrinfo(strip_brackets(host).c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    return Err(fmt::format("resolve failed: {}",
                           rc == EAI_SYSTEM ? errno_text(errno) : std::string(gai_strerror(rc))));
  }
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
  if (list == nullptr) {
    return Err("resolve failed: no addresses");
  }
  const auto start = std::chrono::steady_clock::now();
  if (auto connected = connect_before(*list, start + effective_timeout(timeout_ms)); !connected) {
    return std::move(connected).take_error();
  }
  return whole_milliseconds(std::chrono::steady_clock::now() - start);
}

void register_commands(Dispatcher& d) {
  d.add_async("tcp_ping", [](shell::App&, const Args& args) -> Result<Json> {
    auto host = args.required<SystemText>("host");
    if (!host) {
      return std::move(host).take_error();
    }
    auto port = args.required<std::uint16_t>("port");
    if (!port) {
      return std::move(port).take_error();
    }
    auto timeout_ms = args.required<std::uint64_t>("timeoutMs");
    if (!timeout_ms) {
      return std::move(timeout_ms).take_error();
    }
    // The worker's own failure (it cannot allocate, say) is the call's failure text.
    try {
      auto ms = tcp_ping_blocking(host->text, *port, *timeout_ms);
      if (!ms) {
        return std::move(ms).take_error();
      }
      return Json(*ms);
    } catch (const std::exception& e) {
      return Err(e.what());
    }
  });
}

}  // namespace orvyn::latency
