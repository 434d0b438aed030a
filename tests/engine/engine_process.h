// Runs the substitute engine as a child process in a temporary working
// directory, the way the host does: "run -c config.json -D <dir>".
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sbtest {

/// The folder of the build's executables (the engine and the rule sets).
std::filesystem::path build_dir();

/// ANSI colour codes removed.
std::string strip_ansi(const std::string& s);
/// Non-empty lines.
std::vector<std::string> lines_of(const std::string& s);

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ExitResult {
  int code = -1;  // exit code, or -1 when killed by a signal / still running
  int signal = 0;
  std::string stderr_text;  // colour codes removed
};

/// A child process whose output goes to files in its own folder.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::filesystem::path& output_dir);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  /// Waits for the end; the result's code is -1 when it did not end in time.
  ExitResult wait(std::chrono::milliseconds timeout);
  void signal(int sig) const;
  [[nodiscard]] std::string stderr_text() const;
  [[nodiscard]] bool exited() const { return exited_; }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  ExitResult result_;
  std::filesystem::path err_path_;
};

/// The engine run on a configuration in a fresh working directory holding
/// the shipped rule sets.
class Engine {
 public:
  explicit Engine(const nlohmann::json& config, const std::map<std::string, std::string>& env = {},
                  const std::string& command = "run");
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_.path(); }
  ChildProcess& process() { return *process_; }

 private:
  TempFolder dir_;
  std::unique_ptr<ChildProcess> process_;
};

/// Runs "sing-box <command> -c config.json -D <tmp>" to its end.
ExitResult run_to_end(const nlohmann::json& config, const std::string& command = "check",
                      const std::map<std::string, std::string>& env = {});
ExitResult run_text_to_end(const std::string& config_text, const std::string& command = "check",
                           const std::map<std::string, std::string>& env = {});

}  // namespace sbtest
