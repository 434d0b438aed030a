// One running instance per user: the first launch holds a lock and listens on
// a local socket; a later launch hands its arguments and working directory to
// it and ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"

namespace orvyn::shell {

struct LaunchRequest {
  std::vector<std::string> argv;
  std::string cwd;
};

/// One JSON line: {"argv":[...],"cwd":"..."}.
std::string encode_launch(const LaunchRequest& request);
std::optional<LaunchRequest> decode_launch(std::string_view line);

/// $XDG_RUNTIME_DIR when set, else a private folder /tmp/ORVYNJS-<uid> (created 0700; refused
/// when it is a link or belongs to someone else).
Result<std::filesystem::path> single_instance_dir(const std::string& identifier);

class SingleInstance {
 public:
  enum class Role {
    Primary,    // this process is the instance; listen_fd() accepts later launches
    Forwarded,  // another instance took the request: end with status 0
    Standalone  // no instance could be reached and none could be made: run without the guard
  };

  /// Becomes the primary instance, or forwards the request to the running one.
  static SingleInstance acquire(const std::filesystem::path& dir, const std::string& identifier,
                                const LaunchRequest& request,
                                std::chrono::milliseconds wait = std::chrono::seconds(2));
  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

  [[nodiscard]] Role role() const { return role_; }
  /// Non-blocking listening socket (Primary only, else -1).
  [[nodiscard]] int listen_fd() const { return listen_fd_; }

 private:
  SingleInstance() = default;
  Role role_ = Role::Standalone;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
};

/// Serves one accepted connection: checks that the peer is this user, reads one request line
/// (at most 64 KiB, within the timeout), answers "ok" and closes. nullopt when the peer is
/// refused or sends nothing usable.
std::optional<LaunchRequest> serve_launch_connection(int fd, std::chrono::milliseconds timeout);

class BlockingPool;

/// What a shell does when its instance's socket has a connection: accepts it and serves it on a
/// worker of `pool` (reading the request may wait on the peer, never on the main thread); a launch
/// that asked to be shown calls `shown_on_main`, which the caller puts on its main thread. When no
/// worker can be had, the connection is closed: the other launch finds no answer and starts by
/// itself.
void accept_second_launch(int listen_fd, BlockingPool& pool, std::function<void()> shown_on_main);

}  // namespace orvyn::shell
