// Launch at login: an entry that starts this executable hidden ("--minimized")
// when the user logs in. macOS uses a per-user LaunchAgent property list; the
// Linux build uses an XDG autostart desktop entry. Failures are the system's
// own texts.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/result.h"

namespace orvyn::autostart {

inline constexpr const char* kLabel = "ORVYNJS";
inline constexpr const char* kMinimizedArg = "--minimized";

using EnvLookup = std::function<std::optional<std::string>(const char*)>;
using ExePath = std::function<Result<std::filesystem::path>()>;

/// Reads the process environment.
EnvLookup process_env();

/// The running executable, converted to text for display (invalid UTF-8 replaced).
Result<std::string> current_exe_path(const ExePath& exe);

class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  /// Writes the entry (replacing an earlier one).
  virtual Status enable() = 0;
  /// Removes the entry if present.
  virtual Status disable() = 0;
  /// True while the entry exists, names this very executable and contains "--minimized".
  virtual bool is_enabled() = 0;
};

/// The macOS LaunchAgent property list under $HOME/Library/LaunchAgents.
std::unique_ptr<LaunchAtLogin> make_launch_agent(EnvLookup env, ExePath exe);
/// The XDG autostart entry under $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
std::unique_ptr<LaunchAtLogin> make_xdg_autostart(EnvLookup env, ExePath exe);
/// The one this platform uses, for the running process.
std::unique_ptr<LaunchAtLogin> make_platform_launch_at_login();

// The LaunchAgent's routines.

/// "&" → "&amp;", then "<", ">", the double quote; apostrophes untouched.
std::string xml_escape(std::string_view text);
/// The 15 lines of the property list.
std::string launch_agent_plist(std::string_view label, std::string_view exe_path);
Result<std::filesystem::path> launch_agents_dir(const EnvLookup& env);
Result<std::filesystem::path> launch_agent_plist_path(const EnvLookup& env);

// The XDG autostart entry's routines.

/// One argument quoted by the desktop-entry rules for the Exec key (quoting, then the string
/// escapes of a desktop-entry value, and "%" doubled).
std::string desktop_exec_arg(std::string_view arg);
std::string desktop_entry(std::string_view name, std::string_view exe_path);
Result<std::filesystem::path> xdg_autostart_dir(const EnvLookup& env);

}  // namespace orvyn::autostart
