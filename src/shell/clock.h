// Time and waiting, behind an interface so that waits can be shortened or
// simulated in tests.
#pragma once

#include <chrono>

namespace orvyn::shell {

class Clock {
 public:
  virtual ~Clock() = default;
  /// Monotonic time, for deadlines.
  virtual std::chrono::steady_clock::time_point now() = 0;
  /// Wall-clock time, for identities and timestamps.
  virtual std::chrono::system_clock::time_point wall_now() = 0;
  /// A plain blocking sleep of the calling thread.
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

class RealClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override;
  std::chrono::system_clock::time_point wall_now() override;
  void sleep_for(std::chrono::milliseconds duration) override;
};

/// Shared real clock.
Clock& real_clock();

}  // namespace orvyn::shell
