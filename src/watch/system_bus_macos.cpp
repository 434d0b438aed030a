// macOS: the Cocoa shell reports sleep, wake and network changes (NSWorkspace,
// SystemConfiguration: shell/cocoa/system_listener.cpp) through host::on_system_event once the
// setup hook has run; the host has no source of its own.
#include "watch/system_bus.h"

namespace orvyn::watch {

std::unique_ptr<SystemEventSource> start_system_event_source(std::optional<std::string>,
                                                             SystemEventSink) {
  return nullptr;
}

}  // namespace orvyn::watch
