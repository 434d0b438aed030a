// File steps shared by the launch-at-login backends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "autostart/launch_at_login.h"

namespace orvyn::autostart {

/// The variable's value; the system's texts when it is unset or not valid text.
Result<std::string> env_text(const EnvLookup& env, const char* name);
/// Creates the folder and its missing parents (0777 before the umask).
Status create_dirs(const std::filesystem::path& dir);
/// Writes the file, replacing an earlier one.
Status write_whole_file(const std::filesystem::path& path, const std::string& content);
/// Removes the file; success when it is not there.
Status remove_if_present(const std::filesystem::path& path);
/// The file as text; nullopt when missing, unreadable or not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace orvyn::autostart
