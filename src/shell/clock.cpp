#include "shell/clock.h"

#include <thread>

namespace orvyn::shell {

std::chrono::steady_clock::time_point RealClock::now() {
  return std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point RealClock::wall_now() {
  return std::chrono::system_clock::now();
}

void RealClock::sleep_for(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

}  // namespace orvyn::shell
