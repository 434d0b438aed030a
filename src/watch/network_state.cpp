#include "watch/network_state.h"

#include "shell/apple_system_configuration.h"

namespace orvyn::watch {

shell::SystemEvent sleep_event(bool start) {
  return {start ? shell::SystemEvent::Kind::WillSleep : shell::SystemEvent::Kind::DidWake, {}, {}};
}

std::optional<shell::SystemEvent> network_event(const NetworkReading& before,
                                                const NetworkReading& after) {
  const bool online_changed =
      before.online.has_value() && after.online.has_value() && *before.online != *after.online;
  if (!online_changed && before.primary == after.primary) {
    return std::nullopt;
  }
  return shell::SystemEvent{shell::SystemEvent::Kind::NetworkChanged, after.online, after.primary};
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
  auto reading = [](const NetworkState& s) {
    return NetworkReading{nm_online(s.nm_state), s.primary == "/" ? std::string() : s.primary};
  };
  return network_event(reading(before), reading(after));
}

bool reachability_online(std::uint32_t flags) {
  if ((flags & kSCNetworkReachabilityFlagsReachable) == 0) {
    return false;
  }
  if ((flags & kSCNetworkReachabilityFlagsConnectionRequired) == 0) {
    return true;
  }
  const bool by_itself = (flags & (kSCNetworkReachabilityFlagsConnectionOnDemand |
                                   kSCNetworkReachabilityFlagsConnectionOnTraffic)) != 0;
  return by_itself && (flags & kSCNetworkReachabilityFlagsInterventionRequired) == 0;
}

void NetworkChanges::start(NetworkReading now) {
  reported_ = now;
  current_ = std::move(now);
  started_ = true;
  flush_pending_ = false;
}

bool NetworkChanges::set_primary(std::string primary) {
  current_.primary = std::move(primary);
  return news();
}

bool NetworkChanges::set_online(std::optional<bool> online) {
  current_.online = online;
  return news();
}

bool NetworkChanges::news() {
  if (!started_ || flush_pending_) {
    return false;
  }
  flush_pending_ = true;
  return true;
}

std::optional<shell::SystemEvent> NetworkChanges::flush() {
  flush_pending_ = false;
  if (!started_) {
    return std::nullopt;
  }
  auto event = network_event(reported_, current_);
  reported_ = current_;
  return event;
}

}  // namespace orvyn::watch
