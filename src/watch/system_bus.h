// The host's own sources of system events. Linux: logind's PrepareForSleep and
// NetworkManager's state and primary connection, on the system bus. macOS has
// none here: the Cocoa shell hears the workspace and SystemConfiguration and
// calls host::on_system_event itself.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/system_events.h"

namespace orvyn::watch {

/// Listens while it lives; destroying it ends its thread.
class SystemEventSource {
 public:
  virtual ~SystemEventSource() = default;
};

/// Receives each event on the source's own thread.
using SystemEventSink = std::function<void(const shell::SystemEvent&)>;

/// The platform's source (defined by the platform's file), or nullptr where the shell reports the
/// events. bus_address names another bus than the system bus (tests: a private bus with fake
/// logind and NetworkManager). A bus that cannot be reached is logged once; nothing is heard.
std::unique_ptr<SystemEventSource> start_system_event_source(std::optional<std::string> bus_address,
                                                             SystemEventSink sink);

}  // namespace orvyn::watch
