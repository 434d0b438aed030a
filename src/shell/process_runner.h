// Running the system's own tools (pkill, networksetup, osascript, ...).
// Every tool is named by a fixed path in the shipped program; tests build a
// runner with other paths to put fake tools in their place.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"
#include "shell/child_process.h"

namespace orvyn::shell {

enum class Tool {
  Pkill,         // /usr/bin/pkill
  Sh,            // /bin/sh
  Osascript,     // /usr/bin/osascript
  Networksetup,  // /usr/sbin/networksetup
  Dscacheutil,   // /usr/bin/dscacheutil
  Killall,       // /usr/bin/killall
  Route,         // /sbin/route
  Gsettings,     // /usr/bin/gsettings
  Opener,        // the desktop's URL opener: /usr/bin/open (macOS), /usr/bin/xdg-open (Linux)
  Pkexec,        // /usr/bin/pkexec
};

/// How long one run of a tool may take before it is ended: a few seconds for the settings and
/// process tools, a minute for a shell line of several of them, five minutes for the
/// administrator prompt (the user has to type a password).
std::chrono::milliseconds default_time_limit(Tool tool);

struct ToolPaths {
  std::map<Tool, std::string> paths;
  std::map<Tool, std::chrono::milliseconds> limits;  // overrides of default_time_limit

  /// The fixed paths the shipped program uses (the opener's is the platform's).
  static ToolPaths system_defaults();
  /// The path of a tool ("" when unknown).
  [[nodiscard]] const std::string& path(Tool tool) const;
  /// The time limit of one run of the tool.
  [[nodiscard]] std::chrono::milliseconds limit(Tool tool) const;
  /// Replaces one path (tests only).
  ToolPaths& with(Tool tool, std::string path);
  /// Replaces one time limit (tests only).
  ToolPaths& with_limit(Tool tool, std::chrono::milliseconds limit);
};

/// The platform's URL opener (defined by the platform's file).
const char* platform_opener_path();

struct ProcessOutput {
  std::optional<int> code;    // exit code, absent after a signal death
  std::optional<int> signal;  // the signal that ended it
  std::string out;
  std::string err;
  [[nodiscard]] bool success() const { return code && *code == 0; }
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  /// Runs the tool with separate arguments (no shell), standard input empty, and waits for it,
  /// at most the tool's time limit (see run_program). Fails with the system's text when it
  /// cannot be started.
  virtual Result<ProcessOutput> run(Tool tool, const std::vector<std::string>& args) = 0;
  /// Starts the tool and does not wait for it (see launch_program): for tools that hand work to
  /// a program that lives on, such as the URL opener starting a browser.
  virtual Status launch(Tool tool, const std::vector<std::string>& args) = 0;
  /// Starts a tool that keeps running and reports as it goes ("gsettings monitor"): its output
  /// lines and its end come as events, and the handle kills it. It has no time limit (the caller
  /// ends it) and ends with the host.
  virtual Result<SpawnedChild> watch(Tool tool, const std::vector<std::string>& args) = 0;
};

class PosixProcessRunner final : public ProcessRunner {
 public:
  explicit PosixProcessRunner(ToolPaths paths) : paths_(std::move(paths)) {}
  Result<ProcessOutput> run(Tool tool, const std::vector<std::string>& args) override;
  Status launch(Tool tool, const std::vector<std::string>& args) override;
  Result<SpawnedChild> watch(Tool tool, const std::vector<std::string>& args) override;

 private:
  ToolPaths paths_;
};

/// Runs a program (a path, or a name found through the search path) in a process group of its
/// own and collects its output. The run ends when the program has exited: what it left buffered
/// is read, but descendants that keep its output open are not waited for. When the program is
/// still running at the limit, its whole process group is killed and the run fails with
/// "{program} did not finish within {n} s". An argument holding a NUL byte (the system would cut
/// it short) is refused before anything runs.
Result<ProcessOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                  std::chrono::milliseconds limit);

/// Starts a program detached: a process group of its own, standard input, output and error on
/// /dev/null. Returns once it has started; its end is collected in the background and a
/// failure is logged. Fails with the system's text when it cannot be started.
Status launch_program(const std::string& program, const std::vector<std::string>& args);

}  // namespace orvyn::shell
