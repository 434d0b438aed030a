// The TCP probe `tcp_ping`: how long a plain TCP connection to a host and
// port takes, on a worker for blocking jobs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "lib/dispatcher.h"

namespace orvyn::latency {

/// The connect limit: `timeoutMs`, raised to 1 ms when 0.
std::chrono::milliseconds effective_timeout(std::uint64_t timeout_ms);

/// Elapsed time in whole milliseconds, truncated (0.9 ms gives 0).
std::uint64_t whole_milliseconds(std::chrono::steady_clock::duration elapsed);

/// Resolves host and port (given separately, so IPv6 literals need no brackets) with the system
/// resolver, connects to the first address within the limit and closes at once. Fails with
/// "resolve failed: {system text}", "resolve failed: no addresses" or the system's connect text.
Result<std::uint64_t> tcp_ping_blocking(const std::string& host, std::uint16_t port,
                                        std::uint64_t timeout_ms);

/// `tcp_ping` (asynchronous).
void register_commands(Dispatcher& d);

}  // namespace orvyn::latency
