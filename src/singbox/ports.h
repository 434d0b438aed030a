// Waiting for the engine's fixed loopback ports to be free before a start.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>

#include "lib/result.h"
#include "shell/clock.h"

namespace orvyn::singbox {

/// REST interface, mixed, SOCKS and HTTP inbounds of plain mode, in the order they are checked.
inline constexpr std::array<std::uint16_t, 4> kEnginePorts = {9090, 15490, 33210, 33211};
inline constexpr std::chrono::seconds kPortBudget{5};
inline constexpr std::chrono::milliseconds kPortPoll{200};

/// Tries to open a listening TCP socket on 127.0.0.1:port (SO_REUSEADDR) and closes it again.
Status try_bind_loopback(std::uint16_t port);

/// Waits until every port can be bound, in order, with one budget for all of them. On timeout
/// logs a warning and fails with "端口 127.0.0.1:{} 仍被占用（{}），请稍后重试".
Status wait_for_ports_released(shell::Clock& clock, std::span<const std::uint16_t> ports);

/// The same for the engine's fixed ports.
Status wait_for_local_ports_released(shell::Clock& clock);

}  // namespace orvyn::singbox
