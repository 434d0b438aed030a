// The engine supervisor: owns the one engine process of the application,
// starts it, watches it, stops it and reports on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "lib/args.h"
#include "lib/result.h"
#include "shell/app.h"
#include "singbox/state.h"

namespace orvyn::singbox {

inline constexpr std::chrono::milliseconds kStartPause{800};
inline constexpr std::chrono::seconds kTunStopWait{8};
inline constexpr std::chrono::milliseconds kTunStopPoll{200};
/// How long quitting waits for a start in flight to record or end its engine.
inline constexpr std::chrono::seconds kQuitStartWait{10};
/// A start that the end of the program cut short.
inline constexpr const char* kQuitting = "程序正在退出";

struct SingboxStatus {
  bool running = false;
  std::optional<std::uint32_t> pid;
  std::optional<std::string> last_error;
};

/// {"running", "pid", "lastError"} in that order.
Json to_json(const SingboxStatus& status);

/// Stops whatever was recorded, pauses 800 ms, checks the configuration and starts the engine:
/// in TUN mode through the root wrapper, else as a child beside the host executable with
/// "run -c <config> -D <working directory>". The engine event task runs on the app's pool.
Status start_singbox(shell::App& app, SingboxState& state, bool tun_mode);

/// Stops the engine; never fails.
void stop_singbox(shell::App& app, SingboxState& state);

/// Kills the plain engine; for a root engine writes the stop flag and waits up to 8 s for its
/// wrapper to finish; always ends with the orphan kill.
void stop_internal(shell::App& app, SingboxState& state);

SingboxStatus singbox_status(SingboxState& state);

}  // namespace orvyn::singbox
