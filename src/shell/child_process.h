// The child-process facility: runs a program that ships beside the host
// executable, cuts its output into lines and reports its termination.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace orvyn::shell {

struct ChildEvent {
  enum class Kind { Stdout, Stderr, Error, Terminated };
  Kind kind = Kind::Stdout;
  std::string data;           // one output line without its line feed (bytes), or an error text
  std::optional<int> code;    // Terminated: exit code when it exited by itself
  std::optional<int> signal;  // Terminated: the signal that ended it
};

/// The events of one child, in order. Ends after the termination event.
class ChildEvents {
 public:
  virtual ~ChildEvents() = default;
  /// Blocks until the next event; nullopt once the stream has ended.
  virtual std::optional<ChildEvent> next() = 0;
};

/// A running child. Dropping it closes the child's standard input; it does not kill it.
class ChildHandle {
 public:
  virtual ~ChildHandle() = default;
  [[nodiscard]] virtual std::uint32_t pid() const = 0;
  /// SIGKILL. Fails when the child has already been reaped.
  virtual Status kill() = 0;
};

struct SpawnedChild {
  std::unique_ptr<ChildHandle> handle;
  std::unique_ptr<ChildEvents> events;
};

class ChildProcessFacility {
 public:
  virtual ~ChildProcessFacility() = default;
  /// The path of a program shipped beside the host executable.
  virtual Result<std::filesystem::path> resolve_sidecar(std::string_view name) = 0;
  /// Starts the program; the child inherits the environment and working directory.
  virtual Result<SpawnedChild> spawn(const std::filesystem::path& program,
                                     const std::vector<std::string>& args) = 0;
};

class PosixChildProcesses final : public ChildProcessFacility {
 public:
  explicit PosixChildProcesses(std::filesystem::path executable_dir)
      : executable_dir_(std::move(executable_dir)) {}
  Result<std::filesystem::path> resolve_sidecar(std::string_view name) override;
  Result<SpawnedChild> spawn(const std::filesystem::path& program,
                             const std::vector<std::string>& args) override;

 private:
  std::filesystem::path executable_dir_;
};

}  // namespace orvyn::shell
