#include "shell/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "lib/sys_error.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace orvyn::shell {

ToolPaths ToolPaths::system_defaults() {
  ToolPaths p;
  p.paths = {
      {Tool::Pkill, "pkill"},
      {Tool::Sh, "/bin/sh"},
      {Tool::Osascript, "/usr/bin/osascript"},
      {Tool::Networksetup, "/usr/sbin/networksetup"},
      {Tool::Dscacheutil, "/usr/bin/dscacheutil"},
      {Tool::Killall, "/usr/bin/killall"},
      {Tool::Route, "/sbin/route"},
      {Tool::Gsettings, "/usr/bin/gsettings"},
      {Tool::XdgOpen, "/usr/bin/xdg-open"},
      {Tool::Pkexec, "/usr/bin/pkexec"},
  };
  return p;
}

const std::string& ToolPaths::path(Tool tool) const {
  static const std::string kEmpty;
  auto it = paths.find(tool);
  return it == paths.end() ? kEmpty : it->second;
}

ToolPaths& ToolPaths::with(Tool tool, std::string path) {
  paths[tool] = std::move(path);
  return *this;
}

Result<ProcessOutput> PosixProcessRunner::run(Tool tool, const std::vector<std::string>& args) {
  return run_program(paths_.path(tool), args);
}

namespace {

struct Pipe {
  int fd[2] = {-1, -1};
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

}  // namespace

Result<ProcessOutput> run_program(const std::string& program,
                                  const std::vector<std::string>& args) {
  if (program.empty()) {
    return Err(errno_text(ENOENT));
  }
  Pipe out;
  Pipe err;
  if (pipe2(out.fd, O_CLOEXEC) != 0 || pipe2(err.fd, O_CLOEXEC) != 0) {
    return Err(errno_text(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);

  std::vector<char*> argv;
  argv.push_back(
      const_cast<char*>(program.c_str()));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  for (const auto& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  }
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return Err(errno_text(rc));
  }
  out.close_end(1);
  err.close_end(1);

  ProcessOutput result;
  std::array<pollfd, 2> fds{pollfd{out.fd[0], POLLIN, 0}, pollfd{err.fd[0], POLLIN, 0}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  int open_count = 2;
  char buf[4096];
  while (open_count > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return Err(errno_text(errno));
    }
  }
  if (WIFEXITED(status)) {
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace orvyn::shell
