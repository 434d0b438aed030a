// The host's answer to what the machine does behind the connection's back:
// sleep, wake and network changes reach the page as events (the page's
// connection logic checks the connection and repairs it), and the proxy guard
// reads the settings back after a wake or network change (on macOS a network
// service that came up gets the proxy too).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lib/args.h"
#include "shell/app.h"
#include "shell/system_events.h"
#include "watch/system_bus.h"

namespace orvyn::host {

/// The page's event: {"kind": "sleep"}, {"kind": "wake"}, {"kind": "network", "online": bool or
/// null}.
Json page_event_of(const shell::SystemEvent& event);

/// One system event, on the main thread: from the host's own sources on Linux, from the Cocoa
/// shell on macOS (NSWorkspace will-sleep and did-wake, a change of SystemConfiguration's primary
/// interface or reachability).
void on_system_event(shell::App& app, const shell::SystemEvent& event);

/// The host's sources of system events, alive for the program's run.
struct SystemEventSources {
  std::unique_ptr<watch::SystemEventSource> source;
};

/// Starts the platform's sources once (a second call does nothing); bus_address names another bus
/// than the system bus (the test harness).
void start_system_events(shell::App& app, std::optional<std::string> bus_address = std::nullopt);

}  // namespace orvyn::host
