#include "shell/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <thread>
#include <utility>

#include <fmt/core.h>

#include "lib/log.h"
#include "lib/posix.h"
#include "lib/sys_error.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace orvyn::shell {

using namespace std::chrono_literals;

std::chrono::milliseconds default_time_limit(Tool tool) {
  switch (tool) {
    case Tool::Osascript:
    case Tool::Pkexec:
      return 5min;
    case Tool::Sh:
      return 1min;
    default:
      return 10s;
  }
}

ToolPaths ToolPaths::system_defaults() {
  ToolPaths p;
  p.paths = {
      {Tool::Pkill, "/usr/bin/pkill"},
      {Tool::Sh, "/bin/sh"},
      {Tool::Osascript, "/usr/bin/osascript"},
      {Tool::Networksetup, "/usr/sbin/networksetup"},
      {Tool::Dscacheutil, "/usr/bin/dscacheutil"},
      {Tool::Killall, "/usr/bin/killall"},
      {Tool::Route, "/sbin/route"},
      {Tool::Gsettings, "/usr/bin/gsettings"},
      {Tool::Opener, platform_opener_path()},
      {Tool::Pkexec, "/usr/bin/pkexec"},
  };
  return p;
}

const std::string& ToolPaths::path(Tool tool) const {
  static const std::string kEmpty;
  auto it = paths.find(tool);
  return it == paths.end() ? kEmpty : it->second;
}

std::chrono::milliseconds ToolPaths::limit(Tool tool) const {
  auto it = limits.find(tool);
  return it == limits.end() ? default_time_limit(tool) : it->second;
}

ToolPaths& ToolPaths::with(Tool tool, std::string path) {
  paths[tool] = std::move(path);
  return *this;
}

ToolPaths& ToolPaths::with_limit(Tool tool, std::chrono::milliseconds limit) {
  limits[tool] = limit;
  return *this;
}

Result<ProcessOutput> PosixProcessRunner::run(Tool tool, const std::vector<std::string>& args) {
  return run_program(paths_.path(tool), args, paths_.limit(tool));
}

Status PosixProcessRunner::launch(Tool tool, const std::vector<std::string>& args) {
  return launch_program(paths_.path(tool), args);
}

Result<SpawnedChild> PosixProcessRunner::watch(Tool tool, const std::vector<std::string>& args) {
  return PosixChildProcesses({}).spawn(paths_.path(tool), args);
}

namespace {

struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    for (int f : fd) {
      if (f >= 0) {
        close(f);
      }
    }
  }
  void close_end(int i) {
    if (fd[i] >= 0) {
      close(fd[i]);
      fd[i] = -1;
    }
  }
};

// The attributes every tool starts with: a process group of its own (so that a run past its
// limit can be ended with all it started), default signal dispositions (the host ignores
// SIGPIPE; a tool must not inherit that) and an empty signal mask.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setpgroup(&attr_, 0);
    posix_spawnattr_setflags(
        &attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

std::optional<std::string> nul_in_arguments(const std::string& program,
                                            const std::vector<std::string>& args) {
  bool nul = program.find('\0') != std::string::npos ||
             std::any_of(args.begin(), args.end(),
                         [](const std::string& a) { return a.find('\0') != std::string::npos; });
  if (!nul) {
    return std::nullopt;
  }
  return "an argument holds a NUL byte";
}

Result<pid_t> spawn_tool(const std::string& program, const std::vector<std::string>& args,
                         FileActions& actions) {
  if (program.empty()) {
    return Err(errno_text(ENOENT));
  }
  if (auto refused = nul_in_arguments(program, args)) {
    return Err(*refused);
  }
  std::vector<char*> argv;
  argv.push_back(
      const_cast<char*>(program.c_str()));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  for (const auto& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  }
  argv.push_back(nullptr);
  SpawnAttributes attr;
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), actions.get(), attr.get(), argv.data(), environ);
  if (rc != 0) {
    return Err(errno_text(rc));
  }
  return pid;
}

// Reaps the child; nullopt when it has not ended yet (block: wait until it has).
std::optional<int> reap(pid_t pid, bool block) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, block ? 0 : WNOHANG);
    if (r == pid) {
      return status;
    }
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r < 0) {
      return 0;  // not our child any more: nothing left to wait for
    }
    return std::nullopt;
  }
}

void read_available(int& fd, std::string& sink, bool drain) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      sink.append(buf, static_cast<size_t>(n));
      if (drain) {
        continue;
      }
      return;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      return;  // nothing more buffered
    }
    close(fd);  // end of file or an error: this stream is done
    fd = -1;
    return;
  }
}

void fill_status(ProcessOutput& result, int status) {
  if (WIFEXITED(status)) {
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

}  // namespace

Result<ProcessOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                  std::chrono::milliseconds limit) {
  Pipe out;
  Pipe err;
  if (!posix::open_pipe(out.fd) || !posix::open_pipe(err.fd)) {
    return Err(errno_text(errno));
  }
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out.fd[1], 1);
  posix_spawn_file_actions_adddup2(actions.get(), err.fd[1], 2);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pid = spawn_tool(program, args, actions);
  if (!pid) {
    return std::move(pid).take_error();
  }
  out.close_end(1);
  err.close_end(1);

  ProcessOutput result;
  std::array<int*, 2> fds{&out.fd[0], &err.fd[0]};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  std::optional<int> status;
  int idle_ms = 1;  // with both streams closed: how long to wait before looking again
  while (!status) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      // Everything the tool started goes with it (a descendant may have left the group).
      ::kill(-*pid, SIGKILL);
      ::kill(*pid, SIGKILL);
      (void)reap(*pid, true);
      return Err(fmt::format("{} did not finish within {} s", program,
                             std::chrono::duration<double>(limit).count()));
    }
    std::array<pollfd, 2> polled{};
    nfds_t count = 0;
    for (const int* fd : fds) {
      if (*fd >= 0) {
        polled[count++] = pollfd{*fd, POLLIN, 0};
      }
    }
    // The tool's own end is noticed within a short while even when its descendants keep the
    // output open; with both streams closed only that is left to wait for (it normally follows
    // at once: look again soon, then less often).
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    int wait_ms = count > 0 ? 50 : idle_ms;
    if (count == 0) {
      idle_ms = std::min(idle_ms * 2, 50);
    }
    wait_ms = static_cast<int>(std::min<std::int64_t>(left.count(), wait_ms));
    int rc = poll(polled.data(), count, wait_ms);
    if (rc < 0 && errno != EINTR) {
      int e = errno;
      ::kill(-*pid, SIGKILL);
      (void)reap(*pid, true);
      return Err(errno_text(e));
    }
    for (nfds_t k = 0; rc > 0 && k < count; ++k) {
      if (polled[k].revents == 0) {
        continue;
      }
      for (size_t i = 0; i < fds.size(); ++i) {
        if (*fds[i] == polled[k].fd) {
          read_available(*fds[i], *sinks[i], false);
        }
      }
    }
    status = reap(*pid, false);
  }
  // The tool has ended: what it wrote is in the pipes; whatever a descendant may still write is
  // not waited for.
  for (size_t i = 0; i < fds.size(); ++i) {
    if (*fds[i] >= 0) {
      fcntl(*fds[i], F_SETFL, fcntl(*fds[i], F_GETFL) | O_NONBLOCK);
      read_available(*fds[i], *sinks[i], true);
    }
  }
  fill_status(result, *status);
  return result;
}

Status launch_program(const std::string& program, const std::vector<std::string>& args) {
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  auto pid = spawn_tool(program, args, actions);
  if (!pid) {
    return std::move(pid).take_error();
  }
  // Collect its end so that it does not stay a zombie; a failure is only worth a log line.
  try {
    std::thread([pid = *pid, program] {
      ProcessOutput end;
      fill_status(end, reap(pid, true).value_or(0));
      if (!end.success()) {
        log::warn(log::kLib, "{} ended with {}", program,
                  end.code ? fmt::format("exit code {}", *end.code)
                           : fmt::format("signal {}", end.signal.value_or(0)));
      }
    }).detach();
  } catch (const std::exception& e) {
    log::warn(log::kLib, "{} started, but its end cannot be collected: {}", program, e.what());
  }
  return Ok();
}

}  // namespace orvyn::shell
