// The files of one TUN run. Each run has an id of its own: the stop flag and
// root's run folder carry it, so a guard of an earlier run never takes the
// files of a later one.
//
// In the working directory:
//   "tun-<id>/"      made by the root wrapper (root's; handed to the user when the guard ends):
//                    "tun.pid" (the engine's process id, removed as the guard's very last step)
//                    and "singbox-tun.log" (the engine's standard output and error)
//   "tun-<id>.stop"  the stop flag the host writes
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvyn::singbox {

/// A new run id: 16 random lower-case hexadecimal digits.
std::string new_tun_run_id();

/// "tun-<id>" in the working directory.
std::filesystem::path tun_run_dir(const std::filesystem::path& work_dir, std::string_view id);
/// "tun-<id>/tun.pid".
std::filesystem::path tun_pid_path(const std::filesystem::path& work_dir, std::string_view id);
/// "tun-<id>/singbox-tun.log".
std::filesystem::path tun_log_path(const std::filesystem::path& work_dir, std::string_view id);
/// "tun-<id>.stop".
std::filesystem::path tun_stop_path(const std::filesystem::path& work_dir, std::string_view id);

/// True for the name of a run folder or a stop flag ("tun-" and 16 lower-case hexadecimal
/// digits, then nothing or ".stop").
bool is_tun_run_entry(std::string_view name);

}  // namespace orvyn::singbox
