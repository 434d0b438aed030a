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

#include "lib/result.h"

namespace orvyn::shell {

class BlockingPool {
 public:
  /// Starts a detached thread running the function; throws std::system_error when the system
  /// cannot create one (as std::thread does).
  using ThreadStarter = std::function<void(std::function<void()>)>;
  static void start_detached(std::function<void()> run);

  explicit BlockingPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(10),
                        ThreadStarter starter = start_detached);
  ~BlockingPool();  // waits for running jobs
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  /// Runs the job on an idle thread, or on a new one when none is idle. When no thread is idle
  /// and none can be created, the job is dropped and the system's text returned: a job queued
  /// behind busy threads could wait for ever (an engine's output reader runs as long as the
  /// engine). An exception that escapes a job is logged; the thread goes on.
  [[nodiscard]] Status spawn(std::function<void()> job);

  /// Threads alive now (for tests and benchmarks).
  [[nodiscard]] std::size_t thread_count() const;

 private:
  void worker();

  std::chrono::milliseconds idle_timeout_;
  ThreadStarter starter_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace orvyn::shell
