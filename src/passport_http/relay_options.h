// The relay's fixed limits and trust, as one managed value. The program
// registers the defaults; the test harness may register shorter limits and a
// test certificate authority. Nothing here is read from the environment.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

namespace orvyn::passport_http {

/// Limit for setting up the connection (TCP and TLS).
inline constexpr std::chrono::milliseconds kConnectTimeout{10'000};
/// Limit for the whole exchange, reading of the body included.
inline constexpr std::chrono::milliseconds kTotalTimeout{20'000};
/// The largest response body taken: far above any answer of the account service or a mirror, far
/// below what would exhaust the host's memory.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{8} * 1024 * 1024;

struct RelayOptions {
  std::chrono::milliseconds connect_timeout = kConnectTimeout;
  std::chrono::milliseconds total_timeout = kTotalTimeout;
  std::size_t max_body_bytes = kMaxBodyBytes;
  /// Certificate authorities (PEM) trusted instead of the operating system's store. Only the test
  /// harness and tests set it; verification of the peer and its name stays on either way.
  std::optional<std::filesystem::path> ca_file;
};

}  // namespace orvyn::passport_http
