#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "lib/posix.h"
#include "lib/sys_error.h"
#include "shell/child_process.h"
#include "shell/line_cutter.h"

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

void reader_loop(const std::shared_ptr<ChildShared>& s, int out_fd, int err_fd) {
  std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
  std::array<LineCutter, 2> cutters;  // each line at most kMaxLineBytes
  std::array<ChildEvent::Kind, 2> kinds{ChildEvent::Kind::Stdout, ChildEvent::Kind::Stderr};
  char buf[8192];
  auto emit_for = [&](size_t i) {
    return [&, i](std::string line) { s->push(ChildEvent{kinds[i], std::move(line), {}, {}}); };
  };
  auto read_once = [&](size_t i) -> bool {  // false at end of file or error
    ssize_t n = read(fds[i].fd, buf, sizeof buf);
    if (n > 0) {
      cutters[i].feed(std::string_view(buf, static_cast<size_t>(n)), emit_for(i));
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
  // The child's end wakes the reader where the system can say so (a pidfd); elsewhere it looks
  // for it every 100 ms. Either way a child that ends while its descendants keep the pipes open is
  // noticed.
  std::array<pollfd, 3> watched{fds[0], fds[1], pollfd{posix::open_exit_watch(s->pid), POLLIN, 0}};
  const int exit_fd = watched[2].fd;
  const int timeout_ms = exit_fd >= 0 ? -1 : 100;
  while (open_count > 0 && !exited) {
    watched[0].fd = fds[0].fd;
    watched[1].fd = fds[1].fd;
    int rc = poll(watched.data(), exit_fd >= 0 ? 3 : 2, timeout_ms);
    if (rc < 0 && errno != EINTR) {
      break;
    }
    fds[0].revents = watched[0].revents;
    fds[1].revents = watched[1].revents;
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
  if (exit_fd >= 0) {
    close(exit_fd);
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

// The three standard streams of a child: its end of each pipe and ours.
class Pipes {
 public:
  static constexpr int kIn = 0;
  static constexpr int kOut = 1;
  static constexpr int kErr = 2;

  Pipes() = default;
  Pipes(const Pipes&) = delete;
  Pipes& operator=(const Pipes&) = delete;
  ~Pipes() {
    for (auto& p : fds_) {
      for (int& f : p) {
        if (f >= 0) {
          close(f);
        }
      }
    }
  }
  bool open() {
    return std::all_of(fds_.begin(), fds_.end(),
                       [](auto& p) { return posix::open_pipe(p.data()); });
  }
  /// The child's end of stream i (read end for its input, write end for its output).
  [[nodiscard]] int child_end(int i) const { return fds_[i][i == kIn ? 0 : 1]; }
  void close_child_ends() {
    for (int i : {kIn, kOut, kErr}) {
      int& f = fds_[i][i == kIn ? 0 : 1];
      close(f);
      f = -1;
    }
  }
  /// Our end of stream i, which the caller then owns.
  int take(int i) {
    int& f = fds_[i][i == kIn ? 1 : 0];
    return std::exchange(f, -1);
  }

 private:
  std::array<std::array<int, 2>, 3> fds_ = {{{-1, -1}, {-1, -1}, {-1, -1}}};
};

// Forks on one thread that lives as long as the process: where a child is asked to die with its
// parent, the system watches the forking thread, not the process (a worker of the blocking pool
// ends after a while idle, and would take the engine with it).
class Forker {
 public:
  static Forker& instance() {
    static auto* forker = new Forker();  // never destroyed: its thread may be waiting at exit
    return *forker;
  }

  /// Runs job on the lasting thread and waits for it; when that thread cannot be had, runs it
  /// here (job learns which).
  void run(const std::function<void(bool on_lasting_thread)>& job) {
    std::unique_lock lock(mu_);
    if (!started_) {
      started_ = true;
      try {
        std::thread([this] { serve(); }).detach();
        thread_ok_ = true;
      } catch (const std::exception&) {
        thread_ok_ = false;
      }
    }
    if (!thread_ok_) {
      lock.unlock();
      job(false);
      return;
    }
    bool done = false;
    jobs_.push_back([&] {
      job(true);
      std::lock_guard l(mu_);
      done = true;
      done_cv_.notify_all();
    });
    cv_.notify_one();
    done_cv_.wait(lock, [&] { return done; });
  }

 private:
  Forker() = default;
  [[noreturn]] void serve() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return !jobs_.empty(); });
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::deque<std::function<void()>> jobs_;
  bool started_ = false;
  bool thread_ok_ = false;
};

// In the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(const char* program, char* const* argv, const Pipes& pipes,
                             int report_fd, pid_t parent, bool die_with_parent) {
  if (die_with_parent) {
    posix::die_with_parent(parent);
  }
  for (int i : {Pipes::kIn, Pipes::kOut, Pipes::kErr}) {
    int from = pipes.child_end(i);
    if (from == i) {
      ::fcntl(i, F_SETFD, 0);  // already in place: only keep it open across exec
    } else if (::dup2(from, i) < 0) {
      int e = errno;
      (void)!::write(report_fd, &e, sizeof e);
      ::_exit(127);
    }
  }
  // Default dispositions and an empty mask: the host ignores SIGPIPE, the engine must not.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // What the engine creates in the working folder (its log, its cache) is the user's alone.
  ::umask(077);
  ::execve(program, argv, environ);
  int e = errno;
  (void)!::write(report_fd, &e, sizeof e);
  ::_exit(127);
}

// Forks and execs; the exec's failure comes back through a pipe that a successful exec closes.
Result<pid_t> fork_exec(const char* program, char* const* argv, const Pipes& pipes,
                        bool die_with_parent) {
  int report[2];
  if (!posix::open_pipe(report)) {
    return Err(errno_text(errno));
  }
  const pid_t parent = ::getpid();
  const bool tie = die_with_parent && posix::has_parent_death_signal();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    exec_child(program, argv, pipes, report[1], parent, tie);
  }
  int fork_errno = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return Err(errno_text(fork_errno));
  }
  int child_errno = 0;
  ssize_t n = 0;
  do {
    n = ::read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n > 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return Err(errno_text(child_errno));
  }
  return pid;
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
  Pipes pipes;
  if (!pipes.open()) {
    return Err(errno_text(errno));
  }
  std::string prog = program.string();
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  argv.push_back(prog.data());
  for (auto& a : copies) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  if (std::any_of(copies.begin(), copies.end(),
                  [](const std::string& a) { return a.find('\0') != std::string::npos; }) ||
      prog.find('\0') != std::string::npos) {
    return Err("an argument holds a NUL byte");
  }
  Result<pid_t> pid = Err("not started");
  Forker::instance().run([&](bool on_lasting_thread) {
    pid = fork_exec(prog.c_str(), argv.data(), pipes, on_lasting_thread);
  });
  if (!pid) {
    return std::move(pid).take_error();
  }
  pipes.close_child_ends();
  auto shared = std::make_shared<ChildShared>();
  shared->pid = *pid;
  const int out_fd = pipes.take(Pipes::kOut);
  const int err_fd = pipes.take(Pipes::kErr);
  try {
    std::thread(reader_loop, shared, out_fd, err_fd).detach();
  } catch (const std::exception& e) {
    // Nobody would read its output or collect its end: it must not run at all.
    ::kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
    close(out_fd);
    close(err_fd);
    return Err(e.what());
  }
  SpawnedChild child;
  child.handle = std::make_unique<PosixHandle>(shared, pipes.take(Pipes::kIn));
  child.events = std::make_unique<PosixEvents>(shared);
  return child;
}

}  // namespace orvyn::shell
