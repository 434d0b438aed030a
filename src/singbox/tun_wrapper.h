// The root wrapper scripts of TUN mode: the script that starts the engine as
// root and leaves a guard behind that ends it and undoes the wrapper's changes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace orvyn::singbox {

/// What a wrapper is filled with. Paths are text (invalid UTF-8 replaced by U+FFFD).
struct TunWrapperValues {
  std::string sing_box;    // the engine beside the host executable
  std::string config;      // "config.json" in the working directory
  std::string work_dir;    // the working directory
  std::string run_dir;     // root's folder of this run ("tun-<id>" in the working directory)
  std::string pid_file;    // "tun.pid", in the run folder
  std::string stop_flag;   // "tun-<id>.stop" in the working directory
  std::string log_file;    // "singbox-tun.log", in the run folder
  std::string dns_backup;  // "dns-backup.txt" in the working directory (macOS)
  std::string box_log;     // "box.log" in the working directory: the engine's own log
  std::uint32_t app_pid = 0;
  std::uint32_t app_uid = 0;  // the host's user: the owner of box.log, and of the run folder
                              // once the guard is done
  std::string iface;          // the physical default interface, or empty (macOS)
  std::string gateway;        // its gateway, or empty (macOS)
};

/// Tools that the wrappers name by absolute path, by name, each with its path in the shipped
/// scripts.
inline const std::map<std::string, std::string, std::less<>>& wrapper_tool_paths() {
  static const std::map<std::string, std::string, std::less<>> paths = {
      {"pkill", "/usr/bin/pkill"},
      {"pgrep", "/usr/bin/pgrep"},
      {"route", "/sbin/route"},
      {"networksetup", "/usr/sbin/networksetup"},
      {"dscacheutil", "/usr/bin/dscacheutil"},
      {"killall", "/usr/bin/killall"},
      {"ip", "/sbin/ip"},
      {"nft", "/usr/sbin/nft"},
  };
  return paths;
}

/// Tools of the wrapper put elsewhere, by name (host tests and the test harness only: the shipped
/// program always runs the system's own).
using WrapperTools = std::map<std::string, std::string, std::less<>>;

/// Fills a template: the tools named in `tools` are replaced by their shell-quoted paths, then
/// each {} (with the single quotes around it, when it has them) by the next value, shell-quoted.
std::string fill_wrapper(std::string_view script, const WrapperTools& tools,
                         std::initializer_list<std::string> values);

/// The wrapper for macOS ("tun-up.sh"): the engine as root, a scoped default route over the
/// physical interface, the system DNS pointed at the TUN gateway (its settings backed up first),
/// and the guard that undoes it all when the stop flag appears, the host is gone or the engine
/// ends. Root creates its files only in the run folder it makes itself.
std::string macos_tun_wrapper(const TunWrapperValues& values, const WrapperTools& tools = {});

/// The wrapper for Linux ("tun-up.sh"): the engine as root, and the guard that ends it when the
/// stop flag appears or the host is gone and then removes what the engine's TUN set up (its route
/// table and rules, its nftables table), as the next start also does for an unclean end.
std::string linux_tun_wrapper(const TunWrapperValues& values, const WrapperTools& tools = {});

/// Seconds the Linux guard gives the engine after SIGTERM to close (and remove its routes) before
/// SIGKILL: with the guard's own steps it stays inside the host's 8 s stop wait.
inline constexpr int kLinuxGuardGraceSeconds = 4;

}  // namespace orvyn::singbox
