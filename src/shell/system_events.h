// What the machine does behind the connection's back, as the platform reports
// it: the system is about to sleep, it woke, the primary network changed. On
// Linux the host hears them itself on the system bus (logind, NetworkManager);
// on macOS the shell hears them (NSWorkspace's will-sleep and did-wake
// notifications, SystemConfiguration's reachability and primary-interface
// changes) and hands each to host::on_system_event on the main thread.
#pragma once

#include <optional>
#include <string>

namespace orvyn::shell {

struct SystemEvent {
  enum class Kind { WillSleep, DidWake, NetworkChanged };
  Kind kind = Kind::NetworkChanged;
  /// NetworkChanged: whether the machine has a network now (a connected primary interface);
  /// nullopt when the platform did not say.
  std::optional<bool> online;
  /// NetworkChanged: the primary network (an interface name or the platform's path for it),
  /// empty when none or unknown. For the log.
  std::string primary;

  friend bool operator==(const SystemEvent&, const SystemEvent&) = default;
};

}  // namespace orvyn::shell
