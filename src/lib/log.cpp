#include "lib/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

#include "lib/private_dir.h"

namespace orvyn::log {
namespace {

struct Sinks {
  std::mutex mu;
  bool to_stdout = true;
  std::FILE* file = nullptr;
  std::filesystem::path file_path;
  std::uint64_t file_size = 0;
  std::uint64_t max_file_bytes = 40'000;
  Observer observer;
};

Sinks& sinks() {
  static Sinks s;
  return s;
}

// The log names what the user does (and the engine's lines every domain visited): readable by
// the user only, and never inherited by the programs the host starts.
void open_file(Sinks& s, bool truncate) {
  if (s.file != nullptr) {
    std::fclose(s.file);
    s.file = nullptr;
  }
  s.file_size = 0;
  int fd = ::open(s.file_path.c_str(),
                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (truncate ? O_TRUNC : 0),
                  0600);
  if (fd < 0) {
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fchmod(fd, 0600) != 0) {
    ::close(fd);
    return;
  }
  s.file = ::fdopen(fd, "a");
  if (s.file == nullptr) {
    ::close(fd);
    return;
  }
  s.file_size = truncate ? 0 : static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
  }
  return "INFO";
}

std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, target,
                     level_name(level), message);
}

void configure(const Config& config) {
  Sinks& s = sinks();
  std::lock_guard lock(s.mu);
  s.to_stdout = config.to_stdout;
  s.max_file_bytes = config.max_file_bytes;
  if (s.file != nullptr) {
    std::fclose(s.file);
    s.file = nullptr;
  }
  if (!config.file) {
    return;
  }
  s.file_path = *config.file;
  (void)ensure_private_dir(s.file_path.parent_path());
  open_file(s, false);
  if (s.file_size > s.max_file_bytes) {
    open_file(s, true);
  }
}

void write(Level level, std::string_view target, std::string_view message) {
  std::string line = format_line(std::chrono::system_clock::now(), level, target, message);
  line.push_back('\n');
  Sinks& s = sinks();
  std::lock_guard lock(s.mu);
  if (s.to_stdout) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  if (s.file != nullptr) {
    if (s.file_size + line.size() > s.max_file_bytes) {
      open_file(s, true);  // one file only: start it anew
    }
    if (s.file != nullptr) {
      std::fwrite(line.data(), 1, line.size(), s.file);
      std::fflush(s.file);
      s.file_size += line.size();
    }
  }
  if (s.observer) {
    s.observer(level, target, message);
  }
}

void set_observer(Observer observer) {
  Sinks& s = sinks();
  std::lock_guard lock(s.mu);
  s.observer = std::move(observer);
}

}  // namespace orvyn::log
