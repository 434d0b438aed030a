// Keeping `last_error` up to date from what the plain engine prints and how it
// ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "singbox/state.h"

namespace orvyn::singbox {

/// Why the connection ended when the engine stopped by itself without an error code.
inline constexpr std::string_view kEngineStopped = "sing-box 已停止运行，连接已断开";

/// "Some(n)" for an exit code, "None" without one (a signal death).
std::string format_exit_code(std::optional<int> code);

/// Full Unicode lower-casing of UTF-8 text: U+0130 becomes "i" and U+0307, every other character
/// takes its lower-case mapping. (A final capital sigma becomes σ, not ς; the phrases matched
/// here are ASCII, so that never changes a match.)
std::string unicode_lowercase(std::string_view text);

/// True for a standard-error line that reports a permission or TUN failure.
bool is_failure_line(std::string_view line);

/// A non-zero exit code sets "sing-box 异常退出 code=Some(n)" unless a reason is already there.
void record_macos_exit_hint(SingboxState& state, std::optional<int> code);

/// The reason recorded when the plain engine ended by itself while recorded: its exit code's text
/// for a non-zero code, else (a signal, or a clean exit nobody asked for) kEngineStopped. An
/// earlier standard-error hint wins, as for the exit hint.
void record_engine_lost_hint(SingboxState& state, std::optional<int> code);

/// A permission or TUN failure line replaces `last_error` with "sing-box TUN/权限失败: {line}".
void record_macos_stderr_hint(SingboxState& state, std::string_view line);

}  // namespace orvyn::singbox
