// The physical default route that the macOS TUN wrapper pins as a scoped
// route, read from "/sbin/route -n get default".
#pragma once

#include <string>
#include <string_view>

#include "shell/process_runner.h"

namespace orvyn::singbox {

struct DefaultRoute {
  std::string iface;    // empty when unknown
  std::string gateway;  // empty when unknown
};

/// The "interface:" and "gateway:" lines of the tool's output (LF or CRLF; a later line wins).
/// Both are empty unless both were found and the interface is not a tunnel ("utun...").
DefaultRoute parse_default_route(std::string_view output);

/// Runs "/sbin/route -n get default"; both values empty when it cannot be run.
DefaultRoute find_default_route(shell::ProcessRunner& tools);

}  // namespace orvyn::singbox
