#include "shell/blocking_pool.h"

#include <exception>
#include <system_error>
#include <utility>

#include "lib/log.h"
#include "lib/sys_error.h"

namespace orvyn::shell {

void BlockingPool::start_detached(std::function<void()> run) {
  std::thread(std::move(run)).detach();
}

BlockingPool::BlockingPool(std::chrono::milliseconds idle_timeout, ThreadStarter starter)
    : idle_timeout_(idle_timeout), starter_(std::move(starter)) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  cv_.notify_all();
  done_cv_.wait(lock, [&] { return threads_ == 0; });
}

Status BlockingPool::spawn(std::function<void()> job) {
  std::lock_guard lock(mu_);
  jobs_.push_back(std::move(job));
  if (idle_ >= jobs_.size()) {
    cv_.notify_one();
    return Ok();
  }
  try {
    starter_([this] { worker(); });
  } catch (const std::system_error& e) {
    jobs_.pop_back();
    return Err(error_text(e.code()));
  }
  ++threads_;
  return Ok();
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mu_);
  return threads_;
}

void BlockingPool::worker() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (jobs_.empty()) {
      if (stopping_) {
        break;
      }
      ++idle_;
      bool woke = cv_.wait_for(lock, idle_timeout_, [&] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!woke) {
        break;  // idle for too long
      }
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (const std::exception& e) {
      log::error(log::kLib, "a background job failed: {}", e.what());
    } catch (...) {
      log::error(log::kLib, "a background job failed");
    }
    job = nullptr;  // what it holds goes now, not when the next job comes
    lock.lock();
  }
  --threads_;
  done_cv_.notify_all();
}

}  // namespace orvyn::shell
