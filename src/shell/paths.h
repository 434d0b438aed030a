// The per-user folders of the application and the running executable.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "lib/result.h"

namespace orvyn::shell {

inline constexpr const char* kAppIdentifier = "ORVYNJS";

class Paths {
 public:
  using EnvLookup = std::function<std::optional<std::string>(const char*)>;

  /// Linux: data in $XDG_DATA_HOME/ORVYNJS (default ~/.local/share/ORVYNJS), logs in
  /// $XDG_STATE_HOME/ORVYNJS (default ~/.local/state/ORVYNJS), resources in the
  /// "resources" folder beside the executable.
  static Paths for_linux(const EnvLookup& env, const std::filesystem::path& executable);
  /// macOS: ~/Library/Application Support/ORVYNJS, ~/Library/Logs/ORVYNJS and the bundle's
  /// Resources folder.
  static Paths for_macos(const EnvLookup& env, const std::filesystem::path& executable);
  /// This platform's folders (one of the two above; defined by the platform's file).
  static Paths for_platform(const EnvLookup& env, const std::filesystem::path& executable);
  /// The running process's paths, from its environment.
  static Paths from_process();
  /// Fixed folders (tests).
  static Paths fixed(std::filesystem::path data, std::filesystem::path resources,
                     std::filesystem::path logs, std::filesystem::path executable);

  /// The application's per-user data folder (not created here).
  [[nodiscard]] Result<std::filesystem::path> app_data_dir() const;
  [[nodiscard]] Result<std::filesystem::path> resource_dir() const;
  [[nodiscard]] Result<std::filesystem::path> app_log_dir() const;
  /// The running program's own executable file.
  [[nodiscard]] Result<std::filesystem::path> executable() const;

 private:
  std::optional<std::filesystem::path> data_, resources_, logs_, executable_;
  std::string missing_home_error_;
};

/// The running program's executable path as the system reports it.
Result<std::filesystem::path> current_executable();

}  // namespace orvyn::shell
