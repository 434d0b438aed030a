// The machine's sleep, wake and network changes as macOS tells them, handed to the host
// (host::on_system_event) on the main thread: NSWorkspace's will-sleep and did-wake
// notifications, SystemConfiguration's primary interface (the dynamic store's
// "State:/Network/Global/IPv4") and the reachability of 0.0.0.0. What a change of the network
// means, and which news are repeats, is decided in watch/network_state.h.
#pragma once

#include "shell/app.h"

namespace orvyn::shell::cocoa_shell {

/// Listens from now on for the rest of the run (main thread, once).
void listen_for_system_events(App& app);

}  // namespace orvyn::shell::cocoa_shell
