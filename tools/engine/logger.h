// The engine's log: "LEVEL[SSSS] message" lines on standard error (coloured
// unless disabled), or to the configured file, with wall-clock timestamps
// when the configuration asks for them.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "options.h"

namespace sbsub {

enum class Level { kTrace, kDebug, kInfo, kWarn, kError, kFatal };

class Logger {
 public:
  explicit Logger(bool color);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  /// Applies the configuration's log options; the file is relative to the
  /// working directory. Fails with the engine's text when it cannot be opened.
  Status configure(const LogOptions& options);

  void log(Level level, const std::string& message);
  void trace(const std::string& m) { log(Level::kTrace, m); }
  void debug(const std::string& m) { log(Level::kDebug, m); }
  void info(const std::string& m) { log(Level::kInfo, m); }
  void warn(const std::string& m) { log(Level::kWarn, m); }
  void error(const std::string& m) { log(Level::kError, m); }

  /// A line of the standard logger: always standard error, whatever the
  /// configuration says (fatal errors, deprecation notes).
  void console(Level level, const std::string& message);

  /// Seconds since start, as "0000".
  [[nodiscard]] std::string elapsed() const;

 private:
  [[nodiscard]] std::string format(Level level, const std::string& message, bool color,
                                   bool timestamp) const;

  bool color_;
  Level min_level_ = Level::kTrace;
  bool disabled_ = false;
  bool timestamp_ = false;
  std::FILE* out_ = stderr;
  bool own_file_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace sbsub
