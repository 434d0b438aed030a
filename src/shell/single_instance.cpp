#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "lib/posix.h"
#include "lib/sys_error.h"
#include "shell/blocking_pool.h"

namespace orvyn::shell {
namespace fs = std::filesystem;

std::string encode_launch(const LaunchRequest& request) {
  nlohmann::ordered_json j = {{"argv", request.argv}, {"cwd", request.cwd}};
  // Arguments are not necessarily valid UTF-8: replace rather than fail.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<LaunchRequest> decode_launch(std::string_view line) {
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("argv") || !j["argv"].is_array()) {
    return std::nullopt;
  }
  LaunchRequest r;
  for (const auto& a : j["argv"]) {
    if (!a.is_string()) {
      return std::nullopt;
    }
    r.argv.push_back(a.get<std::string>());
  }
  if (j.contains("cwd") && j["cwd"].is_string()) {
    r.cwd = j["cwd"].get<std::string>();
  }
  return r;
}

Result<fs::path> single_instance_dir(const std::string& identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
  if (runtime != nullptr && runtime[0] == '/') {
    return fs::path(runtime);
  }
  fs::path dir = fs::path("/tmp") / fmt::format("{}-{}", identifier, getuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return Err(errno_text(errno));
  }
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) {
    return Err(errno_text(errno));
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077) != 0) {
    return Err(fmt::format("{} is not a private folder of this user", dir.string()));
  }
  return dir;
}

namespace {

bool fill_address(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  if (s.size() >= sizeof addr.sun_path) {
    return false;
  }
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), posix::send_flags());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads up to a line feed within the deadline.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout, size_t limit) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return std::nullopt;
    }
    pollfd p{fd, POLLIN, 0};
    int rc = poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) {
      continue;
    }
    if (rc <= 0) {
      return std::nullopt;
    }
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (n <= 0) {
      return std::nullopt;
    }
    line.append(buf, static_cast<size_t>(n));
    if (auto nl = line.find('\n'); nl != std::string::npos) {
      line.resize(nl);
      return line;
    }
    if (line.size() > limit) {
      return std::nullopt;
    }
  }
}

bool forward(const fs::path& socket_path, const LaunchRequest& request,
             std::chrono::milliseconds wait) {
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) {
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int fd = posix::open_socket(AF_UNIX, SOCK_STREAM, 0, false);
    if (fd < 0) {
      return false;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      bool ok = write_all(fd, encode_launch(request) + "\n");
      auto answer = ok ? read_line(fd, wait, 16) : std::nullopt;
      close(fd);
      return answer && *answer == "ok";
    }
    close(fd);
    // The running instance may still be starting: try again until the deadline.
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

SingleInstance SingleInstance::acquire(const fs::path& dir, const std::string& identifier,
                                       const LaunchRequest& request,
                                       std::chrono::milliseconds wait) {
  SingleInstance si;
  fs::path lock_path = dir / (identifier + ".lock");
  fs::path socket_path = dir / (identifier + ".sock");
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd >= 0 && flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
    si.lock_fd_ = lock_fd;
    unlink(socket_path.c_str());  // stale, from an instance that died
    sockaddr_un addr{};
    int fd = posix::open_socket(AF_UNIX, SOCK_STREAM, 0, true);
    if (fd >= 0 && fill_address(socket_path, addr) &&
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 16) == 0) {
      chmod(socket_path.c_str(), 0600);
      si.listen_fd_ = fd;
      si.socket_path_ = socket_path;
    } else if (fd >= 0) {
      close(fd);
    }
    si.role_ = Role::Primary;
    return si;
  }
  if (lock_fd >= 0) {
    close(lock_fd);
  }
  si.role_ = forward(socket_path, request, wait) ? Role::Forwarded : Role::Standalone;
  return si;
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : role_(other.role_),
      lock_fd_(other.lock_fd_),
      listen_fd_(other.listen_fd_),
      socket_path_(std::move(other.socket_path_)) {
  other.lock_fd_ = -1;
  other.listen_fd_ = -1;
  other.socket_path_.clear();
}

SingleInstance::~SingleInstance() {
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) {
    close(lock_fd_);
  }
}

std::optional<LaunchRequest> serve_launch_connection(int fd, std::chrono::milliseconds timeout) {
  auto peer = posix::peer_uid(fd);
  if (!peer || *peer != getuid()) {
    close(fd);
    return std::nullopt;
  }
  auto line = read_line(fd, timeout, std::size_t{64} * 1024);
  std::optional<LaunchRequest> request = line ? decode_launch(*line) : std::nullopt;
  if (request) {
    write_all(fd, "ok\n");
  }
  close(fd);
  return request;
}

void accept_second_launch(int listen_fd, BlockingPool& pool, std::function<void()> shown_on_main) {
  int fd = posix::accept_connection(listen_fd);
  if (fd < 0) {
    return;
  }
  auto spawned = pool.spawn([fd, shown = std::move(shown_on_main)] {
    if (serve_launch_connection(fd, std::chrono::seconds(2))) {
      shown();
    }
  });
  if (!spawned) {
    close(fd);
  }
}

}  // namespace orvyn::shell
