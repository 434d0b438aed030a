#include "shell/headless/main_queue.h"

#include <utility>

namespace orvyn::shell {

void MainQueue::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

bool MainQueue::run_one(std::chrono::milliseconds timeout) {
  std::function<void()> job;
  {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, timeout, [&] { return !jobs_.empty(); })) {
      return false;
    }
    job = std::move(jobs_.front());
    jobs_.pop_front();
  }
  job();
  return true;
}

int MainQueue::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return !jobs_.empty() || quit_code_.has_value(); });
      if (jobs_.empty()) {
        return *quit_code_;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void MainQueue::quit(int code) {
  {
    std::lock_guard lock(mu_);
    quit_code_ = code;
  }
  cv_.notify_all();
}

std::optional<int> MainQueue::quit_code() const {
  std::lock_guard lock(mu_);
  return quit_code_;
}

}  // namespace orvyn::shell
