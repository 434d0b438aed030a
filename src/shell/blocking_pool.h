// A pool of threads for blocking jobs that grows on demand: a job never waits
// for another job to finish (an engine start can block for seconds, a relay
// call for 20 s). Idle threads end after a while.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvyn::shell {

class BlockingPool {
 public:
  explicit BlockingPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  ~BlockingPool();  // waits for running jobs
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  /// Runs the job on an idle thread, or on a new one when none is idle.
  void spawn(std::function<void()> job);

  /// Threads alive now (for tests and benchmarks).
  [[nodiscard]] std::size_t thread_count() const;

 private:
  void worker();

  std::chrono::milliseconds idle_timeout_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace orvyn::shell
