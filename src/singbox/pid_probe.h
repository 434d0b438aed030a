// Liveness test of a process id by a signal-0 probe.
#pragma once

#include <cstdint>
#include <functional>

namespace orvyn::singbox {

/// Sends signal 0 to the process id: 0 when that succeeds, else the errno value.
using PidProbe = std::function<int(std::uint32_t pid)>;

/// The real probe (kill(pid, 0)).
int signal_zero_probe(std::uint32_t pid);

/// Alive when the probe succeeds or fails with EPERM (the process exists but belongs to another
/// user, as the root engine does). 0 and ids beyond the signed range are never a process.
bool macos_pid_alive(std::uint32_t pid, const PidProbe& probe = signal_zero_probe);

}  // namespace orvyn::singbox
