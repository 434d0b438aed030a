// Host logging: every record goes to standard output and to the log file,
// one line each: "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" in UTC.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace orvyn::log {

// Targets, named after the module that logs.
inline constexpr std::string_view kLib = "veyra_lib";
inline constexpr std::string_view kSingbox = "veyra_lib::singbox";
inline constexpr std::string_view kSysproxy = "veyra_lib::sysproxy";
inline constexpr std::string_view kInstallMarker = "veyra_lib::install_marker";
inline constexpr std::string_view kPassportHttp = "veyra_lib::passport_http";
inline constexpr std::string_view kWebview = "webview";

enum class Level { Error, Warn, Info };

/// "ERROR", "WARN" or "INFO".
std::string_view level_name(Level level);

/// One log line without its line feed.
std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message);

struct Config {
  bool to_stdout = true;
  std::optional<std::filesystem::path> file;  // 0600; its folder is made private (0700)
  std::uint64_t max_file_bytes = 40'000;      // the file starts anew when a line would pass it
};

/// Installs the sinks. Before this is called records go to standard output only.
void configure(const Config& config);

/// Writes one record to every sink.
void write(Level level, std::string_view target, std::string_view message);

template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}

/// Extra sink for tests: sees every record. Pass an empty function to remove it.
using Observer = std::function<void(Level, std::string_view target, std::string_view message)>;
void set_observer(Observer observer);

}  // namespace orvyn::log
