#include "logger.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace sbsub {

namespace {

const char* name(Level l) {
  switch (l) {
    case Level::kTrace:
      return "TRACE";
    case Level::kDebug:
      return "DEBUG";
    case Level::kInfo:
      return "INFO";
    case Level::kWarn:
      return "WARN";
    case Level::kError:
      return "ERROR";
    case Level::kFatal:
      return "FATAL";
  }
  return "INFO";
}

const char* colour(Level l) {
  switch (l) {
    case Level::kTrace:
    case Level::kDebug:
      return "\x1b[37m";
    case Level::kInfo:
      return "\x1b[36m";
    case Level::kWarn:
      return "\x1b[33m";
    case Level::kError:
    case Level::kFatal:
      return "\x1b[31m";
  }
  return "";
}

Level parse_level(const std::string& s) {
  if (s == "debug")
    return Level::kDebug;
  if (s == "info")
    return Level::kInfo;
  if (s == "warn" || s == "warning")
    return Level::kWarn;
  if (s == "error")
    return Level::kError;
  if (s == "fatal" || s == "panic")
    return Level::kFatal;
  return Level::kTrace;
}

}  // namespace

Logger::Logger(bool color) : color_(color) {}

Logger::~Logger() {
  if (own_file_)
    std::fclose(out_);
}

Status Logger::configure(const LogOptions& options) {
  disabled_ = options.disabled;
  min_level_ = parse_level(options.level);
  timestamp_ = options.timestamp;
  if (options.output.empty() || options.output == "stderr")
    return Ok();
  if (options.output == "stdout") {
    out_ = stdout;
    return Ok();
  }
  std::FILE* f = std::fopen(options.output.c_str(), "a");
  if (f == nullptr) {
    return Err("create service: create log factory: open log file: open " + options.output + ": " +
               std::strerror(errno));
  }
  out_ = f;
  own_file_ = true;
  return Ok();
}

std::string Logger::elapsed() const {
  auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_)
          .count();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(s));
  return buf;
}

std::string Logger::format(Level level, const std::string& message, bool color,
                           bool timestamp) const {
  std::string lvl = color ? std::string(colour(level)) + name(level) + "\x1b[0m" : name(level);
  if (!timestamp)
    return lvl + "[" + elapsed() + "] " + message + "\n";
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%z %Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf) + " " + lvl + " " + message + "\n";
}

void Logger::log(Level level, const std::string& message) {
  if (disabled_ || level < min_level_)
    return;
  auto line = format(level, message, color_ && !own_file_ && out_ == stderr, timestamp_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

void Logger::console(Level level, const std::string& message) {
  auto line = format(level, message, color_, false);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace sbsub
