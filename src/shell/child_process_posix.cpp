#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "lib/sys_error.h"
#include "shell/child_process.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace orvyn::shell {
namespace {

// Shared between the handle (kill) and the reader thread (reaping), so that a
// kill never reaches a process id that has been reaped and reused.
struct ChildShared {
  std::mutex mu;
  pid_t pid = 0;
  bool reaped = false;

  std::mutex qmu;
  std::condition_variable qcv;
  std::deque<ChildEvent> queue;
  bool ended = false;

  void push(ChildEvent e) {
    {
      std::lock_guard lock(qmu);
      queue.push_back(std::move(e));
    }
    qcv.notify_one();
  }
  void end() {
    {
      std::lock_guard lock(qmu);
      ended = true;
    }
    qcv.notify_all();
  }
};

class PosixEvents final : public ChildEvents {
 public:
  explicit PosixEvents(std::shared_ptr<ChildShared> s) : s_(std::move(s)) {}
  std::optional<ChildEvent> next() override {
    std::unique_lock lock(s_->qmu);
    s_->qcv.wait(lock, [&] { return !s_->queue.empty() || s_->ended; });
    if (s_->queue.empty()) {
      return std::nullopt;
    }
    ChildEvent e = std::move(s_->queue.front());
    s_->queue.pop_front();
    return e;
  }

 private:
  std::shared_ptr<ChildShared> s_;
};

class PosixHandle final : public ChildHandle {
 public:
  PosixHandle(std::shared_ptr<ChildShared> s, int stdin_fd)
      : s_(std::move(s)), stdin_fd_(stdin_fd) {}
  ~PosixHandle() override {
    if (stdin_fd_ >= 0) {
      close(stdin_fd_);
    }
  }
  PosixHandle(const PosixHandle&) = delete;
  PosixHandle& operator=(const PosixHandle&) = delete;

  [[nodiscard]] std::uint32_t pid() const override { return static_cast<std::uint32_t>(s_->pid); }
  Status kill() override {
    std::lock_guard lock(s_->mu);
    if (s_->reaped) {
      return Err(errno_text(ESRCH));
    }
    if (::kill(s_->pid, SIGKILL) != 0) {
      return Err(errno_text(errno));
    }
    return Ok();
  }

 private:
  std::shared_ptr<ChildShared> s_;
  int stdin_fd_;
};

// Splits a stream into lines; a last line without a line feed is delivered at the end.
struct LineCutter {
  std::string pending;
  template <class F>
  void feed(const char* data, size_t n, F&& emit) {
    pending.append(data, n);
    size_t start = 0;
    for (size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n', start)) {
      emit(pending.substr(start, nl - start));
      start = nl + 1;
    }
    pending.erase(0, start);
  }
  template <class F>
  void finish(F&& emit) {
    if (!pending.empty()) {
      emit(std::move(pending));
      pending.clear();
    }
  }
};

void reader_loop(const std::shared_ptr<ChildShared>& s, int out_fd, int err_fd) {
  std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
  std::array<LineCutter, 2> cutters;
  std::array<ChildEvent::Kind, 2> kinds{ChildEvent::Kind::Stdout, ChildEvent::Kind::Stderr};
  char buf[8192];
  auto emit_for = [&](size_t i) {
    return [&, i](std::string line) { s->push(ChildEvent{kinds[i], std::move(line), {}, {}}); };
  };
  auto read_once = [&](size_t i) -> bool {  // false at end of file or error
    ssize_t n = read(fds[i].fd, buf, sizeof buf);
    if (n > 0) {
      cutters[i].feed(buf, static_cast<size_t>(n), emit_for(i));
      return true;
    }
    if (n < 0 && (errno == EINTR)) {
      return true;
    }
    if (n < 0 && errno != EAGAIN) {
      s->push(ChildEvent{ChildEvent::Kind::Error, errno_text(errno), {}, {}});
    }
    return false;
  };

  int status = 0;
  bool exited = false;
  int open_count = 2;
  while (open_count > 0 && !exited) {
    int rc = poll(fds.data(), fds.size(), 100);
    if (rc < 0 && errno != EINTR) {
      break;
    }
    for (size_t i = 0; i < fds.size() && rc > 0; ++i) {
      if (fds[i].fd >= 0 && fds[i].revents != 0 && !read_once(i)) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
    // A child may leave descendants that keep the pipes open: notice its own end too.
    std::lock_guard lock(s->mu);
    pid_t r = waitpid(s->pid, &status, WNOHANG);
    if (r == s->pid) {
      exited = true;
      s->reaped = true;
    }
  }
  // Drain what is already buffered without waiting for descendants.
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].fd < 0) {
      continue;
    }
    fcntl(fds[i].fd, F_SETFL, fcntl(fds[i].fd, F_GETFL) | O_NONBLOCK);
    while (read_once(i)) {
    }
    close(fds[i].fd);
    fds[i].fd = -1;
  }
  for (size_t i = 0; i < cutters.size(); ++i) {
    cutters[i].finish(emit_for(i));
  }
  // The pipes are closed but the child may still run: poll for its end without
  // holding the lock for long, so that a kill can still reach it.
  while (!exited) {
    {
      std::lock_guard lock(s->mu);
      pid_t r = waitpid(s->pid, &status, WNOHANG);
      if (r == s->pid || (r < 0 && errno == ECHILD)) {
        exited = true;
        s->reaped = true;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ChildEvent term{ChildEvent::Kind::Terminated, {}, {}, {}};
  if (WIFEXITED(status)) {
    term.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    term.signal = WTERMSIG(status);
  }
  s->push(std::move(term));
  s->end();
}

}  // namespace

Result<std::filesystem::path> PosixChildProcesses::resolve_sidecar(std::string_view name) {
  std::filesystem::path p = executable_dir_ / std::string(name);
  struct stat st {};
  if (stat(p.c_str(), &st) != 0) {
    return Err(errno_text(errno));
  }
  if (!S_ISREG(st.st_mode) || access(p.c_str(), X_OK) != 0) {
    return Err(errno_text(EACCES));
  }
  return p;
}

Result<SpawnedChild> PosixChildProcesses::spawn(const std::filesystem::path& program,
                                                const std::vector<std::string>& args) {
  int in[2];
  int out[2];
  int err[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    return Err(errno_text(errno));
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    int e = errno;
    close(in[0]);
    close(in[1]);
    return Err(errno_text(e));
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    int e = errno;
    for (int f : {in[0], in[1], out[0], out[1]}) {
      close(f);
    }
    return Err(errno_text(e));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The child starts with default signal dispositions and an empty mask.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string prog = program.string();
  std::vector<char*> argv;
  argv.push_back(prog.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, prog.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return Err(errno_text(rc));
  }
  auto shared = std::make_shared<ChildShared>();
  shared->pid = pid;
  std::thread(reader_loop, shared, out[0], err[0]).detach();
  SpawnedChild child;
  child.handle = std::make_unique<PosixHandle>(shared, in[1]);
  child.events = std::make_unique<PosixEvents>(shared);
  return child;
}

}  // namespace orvyn::shell
