// The steps that the TUN starts of both platforms share: the files of a run,
// the outcome of the wrapper's elevated run, and the wait for the root
// engine's process id.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "shell/app.h"
#include "singbox/state.h"
#include "singbox/tun_wrapper.h"

namespace orvyn::singbox {

inline constexpr std::chrono::seconds kTunPidWait{3};
inline constexpr std::chrono::milliseconds kTunPidPoll{100};
inline constexpr std::chrono::milliseconds kTunAlivePause{500};

inline constexpr const char* kTunNotAuthorized = "未获得管理员授权，无法开启 TUN 模式";
inline constexpr const char* kTunPidTimeout = "TUN 启动超时（未获得 sing-box pid）";
inline constexpr const char* kTunEngineExited = "sing-box 启动后立即退出";

/// The files of one TUN run, in the working directory except the engine.
struct TunRun {
  std::filesystem::path dir;
  std::filesystem::path engine;  // "sing-box" beside the host executable
  std::filesystem::path config;
  std::filesystem::path pid_file;
  std::filesystem::path stop_flag;
  std::filesystem::path log_file;
  std::filesystem::path dns_backup;
  std::filesystem::path wrapper;

  /// The wrapper's values for this run (no route).
  [[nodiscard]] TunWrapperValues wrapper_values(std::uint32_t app_pid) const;
};

/// Resolves the working directory and the engine beside the host executable ("缺少 sing-box 二进制
/// {}" when it is missing), deletes the pid file and the stop flag of an earlier run, and makes
/// sure the engine's own log "box.log" exists as the user's (the root engine appends to it; a
/// file that root created would shut out a later engine run as the user).
Result<TunRun> prepare_tun_run(shell::App& app);

/// Writes the wrapper script, readable by the user only.
Status write_tun_wrapper(const TunRun& run, std::string_view script);

/// The outcome of the elevated run: "提权脚本执行失败: {}" when it could not be started, the
/// authorisation text (and a warning with its standard error) when it ended unsuccessfully.
Status check_wrapper_run(const Result<shell::ProcessOutput>& ran);

/// Waits up to 3 s for the pid file (a read at once, then every 100 ms), pauses 500 ms and
/// checks that the process lives; then records it in `tun_pid` and empties `last_error`.
Status confirm_root_engine(shell::App& app, SingboxState& state, const TunRun& run);

/// The trimmed content of "tun.pid" as an unsigned 32-bit decimal number (an optional leading
/// "+" allowed); nothing for anything else.
std::optional<std::uint32_t> parse_tun_pid(std::string_view text);

/// The message, followed by a colon, a line feed and the last five lines of the wrapper's log
/// when it has any that are not blank.
std::string macos_tun_start_failure(const std::filesystem::path& log_path,
                                    std::string_view message);

}  // namespace orvyn::singbox
