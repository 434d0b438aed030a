#include "sysproxy/guard_rules.h"

#include <algorithm>

namespace orvyn::sysproxy {

std::size_t ReapplyLimit::within(TimePoint now) const {
  return static_cast<std::size_t>(std::count_if(
      times_.begin(), times_.end(), [&](TimePoint t) { return t <= now && now - t < window_; }));
}

bool ReapplyLimit::allows(TimePoint now) const {
  return within(now) < max_;
}

void ReapplyLimit::record(TimePoint now) {
  while (!times_.empty() && now - times_.front() >= window_) {
    times_.pop_front();
  }
  times_.push_back(now);
}

GuardPlan plan_guard(const ProxyReadBack& reading, bool reapply_allowed) {
  GuardPlan plan;
  plan.new_services = reading.new_services;
  if (!reading.ours) {
    plan.set_again = reapply_allowed;
    plan.give_up = !reapply_allowed;
  }
  if (plan.set_again || plan.give_up) {
    plan.new_services.clear();  // a full set reaches every listed service; giving up, none
  }
  return plan;
}

}  // namespace orvyn::sysproxy
