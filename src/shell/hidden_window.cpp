#include "shell/hidden_window.h"

namespace orvyn::shell {

void HiddenWindowCare::hidden(Clock::time_point now) {
  if (!next_) {
    next_ = now + kFirstRelease;
  }
}

void HiddenWindowCare::shown() {
  next_.reset();
}

bool HiddenWindowCare::release_due(Clock::time_point now) {
  if (!next_ || now < *next_) {
    return false;
  }
  next_ = now + kRepeat;
  return true;
}

bool HiddenWindowCare::release_due(Clock::time_point now, bool on_screen) {
  if (on_screen) {
    shown();
    return false;
  }
  return release_due(now);
}

std::optional<HiddenWindowCare::Clock::duration> HiddenWindowCare::until_next(
    Clock::time_point now) const {
  if (!next_) {
    return std::nullopt;
  }
  return *next_ > now ? *next_ - now : Clock::duration::zero();
}

}  // namespace orvyn::shell
