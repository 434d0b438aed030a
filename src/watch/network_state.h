// Turning what logind and NetworkManager say into the host's system events:
// which of their signals are a sleep, a wake, or a change of the network that
// the connection should be checked after.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/system_events.h"

namespace orvyn::watch {

/// logind's PrepareForSleep: true before the sleep, false after the wake.
shell::SystemEvent sleep_event(bool start);

/// NetworkManager's overall state (NM_STATE_*): connected (local, site or global) is online;
/// asleep, disconnected, disconnecting and connecting are not; unknown (0) or any other value
/// says nothing.
std::optional<bool> nm_online(std::uint32_t state);

/// What NetworkManager has told so far: its state and the object path of its primary connection
/// ("/" for none).
struct NetworkState {
  std::uint32_t nm_state = 0;
  std::string primary;
  bool known = false;  // false until the first answer or signal
};

/// The event after NetworkManager went from before to after: a change of the primary connection,
/// or of being online. Nothing for the first reading or for a change of neither.
std::optional<shell::SystemEvent> network_change(const NetworkState& before,
                                                 const NetworkState& after);

}  // namespace orvyn::watch
