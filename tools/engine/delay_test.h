// URL tests through an outbound: a HEAD request whose time from dialling to
// the response headers is the delay. Any HTTP status counts as success;
// redirects are not followed. http:// and https:// URLs are supported.
#pragma once

#include <chrono>
#include <string>

#include "outbounds.h"

namespace sbsub {

struct ProbeUrl {
  bool tls = false;
  std::string host;
  uint16_t port = 0;
  std::string path = "/";
};

/// Parses an http:// or https:// URL.
Result<ProbeUrl> parse_probe_url(const std::string& url);

struct DelayResult {
  enum Kind { kOk, kTimeout, kError } kind = kError;
  int delay_ms = 0;
  std::string error;
};

/// Runs one test through the tagged outbound; the deadline applies to the
/// whole test and a result is never given before it when the test hangs.
awaitable<DelayResult> run_delay_test(OutboundManager& outbounds, const std::string& tag,
                                      const ProbeUrl& url, std::chrono::milliseconds timeout);

}  // namespace sbsub
