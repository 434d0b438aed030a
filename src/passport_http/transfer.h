// One HTTP exchange on a libcurl handle of its own: only http and https, no
// proxy (environment variables included), no redirects, peer and host name
// verified, bounded by the connect and total limits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "passport_http/relay_options.h"
#include "passport_http/url_target.h"

namespace orvyn::passport_http {

struct TransferRequest {
  const UrlTarget* target = nullptr;
  std::string method;
  std::vector<std::string> header_lines;
  std::optional<std::string> body;
  /// Host-to-address override, see connect_to_entry().
  std::optional<std::string> connect_to;
};

struct TransferOutcome {
  enum class Stage {
    Done,      // a complete answer
    Build,     // the client could not be set up
    Send,      // connect, TLS, sending or waiting for the answer's head failed
    ReadBody,  // the head arrived, reading the body failed
  };
  Stage stage = Stage::Done;
  std::string error;  // the facility's own wording
  std::uint16_t status = 0;
  std::string body;  // raw bytes
};

/// Initialises libcurl once for the process; call before any thread starts a transfer.
void init_curl_once();

TransferOutcome perform_transfer(const RelayOptions& options, const TransferRequest& request);

}  // namespace orvyn::passport_http
