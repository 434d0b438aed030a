// Helpers shared by the host tests: temporary folders, a log recorder and a
// headless application with its folders under a temporary root.
#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "autostart/launch_at_login.h"
#include "lib/dispatcher.h"
#include "lib/log.h"
#include "shell/headless/headless_app.h"

namespace orvyn::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvyn-test-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

/// Records every log record while alive.
// File permissions bind root too while this lives: root's file-system user becomes nobody, on
// this thread only.
class ScopedFileUser {
 public:
  ScopedFileUser() : was_root_(geteuid() == 0) {
    if (was_root_) {
      setfsuid(65534);
    }
  }
  ~ScopedFileUser() {
    if (was_root_) {
      setfsuid(0);
    }
  }
  ScopedFileUser(const ScopedFileUser&) = delete;
  ScopedFileUser& operator=(const ScopedFileUser&) = delete;

 private:
  bool was_root_;
};

class LogRecorder {
 public:
  struct Record {
    log::Level level;
    std::string target;
    std::string message;
  };
  LogRecorder() {
    log::set_observer([this](log::Level l, std::string_view t, std::string_view m) {
      std::lock_guard lock(mu_);
      records_.push_back({l, std::string(t), std::string(m)});
    });
  }
  ~LogRecorder() { log::set_observer({}); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  std::vector<Record> records() const {
    std::lock_guard lock(mu_);
    return records_;
  }
  bool contains(log::Level level, std::string_view target, std::string_view message) const {
    std::lock_guard lock(mu_);
    for (const auto& r : records_) {
      if (r.level == level && r.target == target && r.message == message) {
        return true;
      }
    }
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Record> records_;
};

/// Launch at login whose state is a flag standing for the file on disk.
class FakeLaunchAtLogin final : public autostart::LaunchAtLogin {
 public:
  Status enable() override {
    ++enables;
    if (fail) {
      return Err("Permission denied");
    }
    on_disk = true;
    return Ok();
  }
  Status disable() override {
    ++disables;
    if (fail) {
      return Err("Permission denied");
    }
    on_disk = false;
    return Ok();
  }
  bool is_enabled() override { return on_disk; }
  bool on_disk = false;
  bool fail = false;
  int enables = 0;
  int disables = 0;
};

/// Whether a test app may run the machine's own settings tools (networksetup, gsettings) when
/// the test left them at their system paths. Only tests in a private desktop session say Real.
enum class SettingsTools { Absent, Real };

/// A headless app whose folders live under root: data/, resources/, logs/.
inline std::unique_ptr<shell::HeadlessApp> make_app(
    const std::filesystem::path& root, shell::HeadlessOptions options = {},
    SettingsTools settings_tools = SettingsTools::Absent) {
  if (settings_tools == SettingsTools::Absent) {
    // The hooks and commands change system proxy settings: keep the developer's own untouched.
    const auto defaults = shell::ToolPaths::system_defaults();
    for (auto tool : {shell::Tool::Networksetup, shell::Tool::Gsettings}) {
      if (options.tools.path(tool) == defaults.path(tool)) {
        options.tools.with(
            tool, "/nonexistent/" + std::filesystem::path(defaults.path(tool)).filename().string());
      }
    }
  }
  options.paths = shell::Paths::fixed(root / "data", root / "resources", root / "logs",
                                      root / "bin" / "orvynjs");
  if (options.sidecar_dir.empty()) {
    options.sidecar_dir = root / "bin";
  }
  return std::make_unique<shell::HeadlessApp>(std::move(options));
}

/// Calls a command and runs the main queue until its answer arrives (at most 30 s).
inline Result<Json> call(shell::HeadlessApp& app, const Dispatcher& d, const std::string& name,
                         Json args = Json::object()) {
  std::optional<Result<Json>> answer;
  bool found =
      d.dispatch(app, name, std::move(args), [&](Result<Json> r) { answer.emplace(std::move(r)); });
  if (!found) {
    return Err(command_not_found_text(name));
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!answer && std::chrono::steady_clock::now() < deadline) {
    app.queue().run_one(std::chrono::milliseconds(50));
  }
  if (!answer) {
    return Err("no answer within 30 s");
  }
  return std::move(*answer);
}

}  // namespace orvyn::testing
