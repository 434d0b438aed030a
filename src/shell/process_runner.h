// Running the system's own tools (pkill, networksetup, osascript, ...).
// Every tool is named by a fixed path in the shipped program; tests build a
// runner with other paths to put fake tools in their place.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"

namespace orvyn::shell {

enum class Tool {
  Pkill,         // found through the search path
  Sh,            // /bin/sh
  Osascript,     // /usr/bin/osascript
  Networksetup,  // /usr/sbin/networksetup
  Dscacheutil,   // /usr/bin/dscacheutil
  Killall,       // /usr/bin/killall
  Route,         // /sbin/route
  Gsettings,     // /usr/bin/gsettings
  XdgOpen,       // /usr/bin/xdg-open
  Pkexec,        // /usr/bin/pkexec
};

struct ToolPaths {
  std::map<Tool, std::string> paths;

  /// The fixed paths the shipped program uses.
  static ToolPaths system_defaults();
  /// The path of a tool ("" when unknown).
  [[nodiscard]] const std::string& path(Tool tool) const;
  /// Replaces one path (tests only).
  ToolPaths& with(Tool tool, std::string path);
};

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
  /// Runs the tool with separate arguments (no shell), standard input empty, and
  /// waits for it. Fails with the system's text when it cannot be started.
  virtual Result<ProcessOutput> run(Tool tool, const std::vector<std::string>& args) = 0;
};

class PosixProcessRunner final : public ProcessRunner {
 public:
  explicit PosixProcessRunner(ToolPaths paths) : paths_(std::move(paths)) {}
  Result<ProcessOutput> run(Tool tool, const std::vector<std::string>& args) override;

 private:
  ToolPaths paths_;
};

/// Runs a program (a path, or a name found through the search path) and collects its output.
Result<ProcessOutput> run_program(const std::string& program, const std::vector<std::string>& args);

}  // namespace orvyn::shell
