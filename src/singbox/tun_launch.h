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
#include <vector>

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

/// One TUN run: its id and its files, in the working directory except the engine.
struct TunRun {
  std::string id;
  std::filesystem::path dir;
  std::filesystem::path engine;  // "sing-box" beside the host executable
  std::filesystem::path config;
  std::filesystem::path run_dir;   // made by the root wrapper
  std::filesystem::path pid_file;  // in run_dir
  std::filesystem::path stop_flag;
  std::filesystem::path log_file;  // in run_dir
  std::filesystem::path dns_backup;
  std::filesystem::path box_log;
  std::filesystem::path wrapper;  // the record of what root runs

  /// The wrapper's values for this run (no route).
  [[nodiscard]] TunWrapperValues wrapper_values(std::uint32_t app_pid, std::uint32_t app_uid) const;
};

/// Resolves the working directory and the engine beside the host executable ("缺少 sing-box 二进制
/// {}" when it is missing), checks that nobody but the user and root can change the working
/// directory's path, makes sure the engine's own log "box.log" is the user's plain file (created
/// when missing; the root engine appends to it), and names the files of a new run.
Result<TunRun> prepare_tun_run(shell::App& app);

/// Writes the wrapper script, readable by the user only: the record of the text that runs as
/// root (root is handed the text itself, never this file).
Status write_tun_wrapper(const TunRun& run, std::string_view script);

/// The outcome of the elevated run: "提权脚本执行失败: {}" when it could not be started, the
/// authorisation text (and a warning with its standard error) when it ended unsuccessfully.
Status check_wrapper_run(const Result<shell::ProcessOutput>& ran);

/// Runs the wrapper behind the prompt and confirms the root engine. The run is recorded in
/// `tun_pid` before the prompt, so that a stop reaches its guard whatever happens next; it is
/// removed only when the prompt or the wrapper ended unsuccessfully (nothing was started). A
/// start that fails after the wrapper ran writes the run's stop flag at once.
Status launch_root_wrapper(shell::App& app, SingboxState& state, const TunRun& run,
                           shell::Tool tool, const std::vector<std::string>& args);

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
