#include "watch/network_state.h"

namespace orvyn::watch {

shell::SystemEvent sleep_event(bool start) {
  return {start ? shell::SystemEvent::Kind::WillSleep : shell::SystemEvent::Kind::DidWake, {}, {}};
}

std::optional<bool> nm_online(std::uint32_t state) {
  switch (state) {
    case 10:  // asleep
    case 20:  // disconnected
    case 30:  // disconnecting
    case 40:  // connecting
      return false;
    case 50:  // connected, local only
    case 60:  // connected, site only
    case 70:  // connected, global
      return true;
    default:
      return std::nullopt;
  }
}

std::optional<shell::SystemEvent> network_change(const NetworkState& before,
                                                 const NetworkState& after) {
  if (!before.known || !after.known) {
    return std::nullopt;
  }
  const auto was = nm_online(before.nm_state);
  const auto now = nm_online(after.nm_state);
  const bool online_changed = was.has_value() && now.has_value() && *was != *now;
  if (!online_changed && before.primary == after.primary) {
    return std::nullopt;
  }
  return shell::SystemEvent{shell::SystemEvent::Kind::NetworkChanged, now,
                            after.primary == "/" ? std::string() : after.primary};
}

}  // namespace orvyn::watch
