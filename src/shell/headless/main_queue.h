// A main-thread work queue: the event loop of the headless shell.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace orvyn::shell {

class MainQueue {
 public:
  /// Queues fn for the loop thread; callable from any thread.
  void post(std::function<void()> fn);
  /// Runs one queued job, waiting up to timeout. False when none came.
  bool run_one(std::chrono::milliseconds timeout);
  /// Runs jobs until quit() is called; returns the exit code given to quit.
  int run();
  void quit(int code);
  [[nodiscard]] std::optional<int> quit_code() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::optional<int> quit_code_;
};

}  // namespace orvyn::shell
