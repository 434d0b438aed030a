// orvyn-subreaper PROGRAM [ARGS...]: runs the program and ends with its exit status, like a
// plain exec would; the program's orphans (the root wrapper's engine and guard) are reaped by a
// process that stays behind until the last of them has ended.
//
// The fake elevation tools run the wrapper through this, because the orphans of a process
// otherwise go to the machine's first process, which in containers may never reap them: a dead
// engine would stay a zombie that "kill -0" still finds. launchd and systemd reap them.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// The reaper: runs the program with the caller's standard streams, reports its exit status
// through the pipe, and reaps until no descendant is left.
[[noreturn]] void reap(char** argv, int report) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  pid_t program = fork();
  if (program < 0) {
    _exit(127);
  }
  if (program == 0) {
    close(report);
    execvp(argv[0], argv);
    std::perror(argv[0]);
    _exit(127);
  }
  // The caller's pipes stay with the program only: whoever reads them sees their end when it ends.
  int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) {
    dup2(null, fd);
  }
  int status = 0;
  while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  unsigned char byte = static_cast<unsigned char>(code);
  (void)!write(report, &byte, 1);
  close(report);
  while (wait(nullptr) > 0 || errno == EINTR) {
  }
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    return 127;
  }
  pid_t reaper = fork();
  if (reaper < 0) {
    std::perror("fork");
    return 127;
  }
  if (reaper == 0) {
    close(fds[0]);
    reap(argv + 1, fds[1]);
  }
  close(fds[1]);
  unsigned char byte = 127;
  ssize_t n = 0;
  do {
    n = read(fds[0], &byte, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 ? byte : 127;
}
