// The proxy guard's decisions, apart from everything they act on: how often the
// guard may put the proxy back, and what a read-back asks of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "sysproxy/system_proxy.h"

namespace orvyn::sysproxy {

/// The guard puts the proxy back at most this often within kReapplyWindow, then gives up.
inline constexpr std::size_t kMaxReapplies = 3;
inline constexpr std::chrono::minutes kReapplyWindow{10};
/// Where no change can be watched, the settings are read back this often, never more often.
inline constexpr std::chrono::seconds kProxyPollInterval{5};

/// The times of the guard's recent re-applies on the host's clock.
class ReapplyLimit {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  explicit ReapplyLimit(std::size_t max = kMaxReapplies,
                        std::chrono::steady_clock::duration window = kReapplyWindow)
      : max_(max), window_(window) {}
  /// Whether one more re-apply at now stays within the limit.
  [[nodiscard]] bool allows(TimePoint now) const;
  /// Counts a re-apply made at now.
  void record(TimePoint now);
  /// Re-applies counted within the window that ends at now.
  [[nodiscard]] std::size_t within(TimePoint now) const;

 private:
  std::size_t max_;
  std::chrono::steady_clock::duration window_;
  std::deque<TimePoint> times_;
};

/// What the guard does about one read-back.
struct GuardPlan {
  /// Services that came up after the set get the proxy too (not counted as a re-apply).
  std::vector<std::string> new_services;
  /// The settings no longer point at the engine: set them again.
  bool set_again = false;
  /// They no longer do and the limit is used up: stop guarding and tell the user.
  bool give_up = false;
};

GuardPlan plan_guard(const ProxyReadBack& reading, bool reapply_allowed);

}  // namespace orvyn::sysproxy
