// macOS: the Cocoa shell reports sleep, wake and network changes (NSWorkspace,
// SystemConfiguration) through host::on_system_event; the host has no source of its own.
#include "watch/system_bus.h"

namespace orvyn::watch {

std::unique_ptr<SystemEventSource> start_system_event_source(std::optional<std::string>,
                                                             SystemEventSink) {
  return nullptr;
}

}  // namespace orvyn::watch
