// Turning what the platforms say about the machine into the host's system
// events: which of logind's and NetworkManager's signals are a sleep, a wake,
// or a change of the network that the connection should be checked after, and
// what SystemConfiguration's reachability flags say on macOS. A change that
// comes in several callbacks is reported once, repeats not at all
// (NetworkChanges).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "shell/system_events.h"

namespace orvyn::watch {

/// logind's PrepareForSleep: true before the sleep, false after the wake.
shell::SystemEvent sleep_event(bool start);

/// How the network stands, as a platform says it.
struct NetworkReading {
  std::optional<bool> online;  // nullopt: the platform did not say
  std::string primary;         // the primary network; empty for none

  friend bool operator==(const NetworkReading&, const NetworkReading&) = default;
};

/// The event after the network went from before to after: a change of the primary network, or
/// of being online (when both readings say). Nothing for a change of neither.
std::optional<shell::SystemEvent> network_event(const NetworkReading& before,
                                                const NetworkReading& after);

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

/// SystemConfiguration's reachability flags of the address 0.0.0.0 (SCNetworkReachabilityFlags):
/// online when reachable without a connection to be made first, or when the connection is made
/// on demand or on traffic by itself (no user intervention), as Apple's reachability sample reads
/// them.
bool reachability_online(std::uint32_t flags);

/// The network as a platform reports it in separate callbacks (macOS: the primary interface from
/// the dynamic store, the reachability from SCNetworkReachability; one change of the network
/// often brings both): what they say is taken together once they have come, and reported only
/// when it differs from what was reported before.
class NetworkChanges {
 public:
  /// How long the callbacks of one change may take to come in.
  static constexpr std::chrono::milliseconds kSettle{100};

  /// How things stand at the start: the base for what follows, no event.
  void start(NetworkReading now);
  /// A callback's news (the primary network, empty for none; whether it is online). True when
  /// the caller should flush() kSettle from now: the first news since the last flush, once
  /// started.
  bool set_primary(std::string primary);
  bool set_online(std::optional<bool> online);
  /// The event for the news since the last flush, measured against what was last reported
  /// (nothing when it came back as it was); the news becomes what was reported.
  std::optional<shell::SystemEvent> flush();

  [[nodiscard]] const NetworkReading& current() const { return current_; }

 private:
  bool news();

  bool started_ = false;
  bool flush_pending_ = false;
  NetworkReading reported_;
  NetworkReading current_;
};

}  // namespace orvyn::watch
