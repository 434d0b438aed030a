#include "sysproxy/proxy_watch.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvyn::sysproxy {
namespace {

class PollWatch final : public ProxyWatch {
 public:
  PollWatch(ChangeCallback changed, std::chrono::milliseconds interval)
      : changed_(std::move(changed)), interval_(interval), thread_([this] { loop(); }) {}
  ~PollWatch() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  PollWatch(const PollWatch&) = delete;
  PollWatch& operator=(const PollWatch&) = delete;

 private:
  void loop() {
    std::unique_lock lock(mu_);
    while (!cv_.wait_for(lock, interval_, [this] { return stopping_; })) {
      lock.unlock();
      changed_();
      lock.lock();
    }
  }

  ChangeCallback changed_;
  std::chrono::milliseconds interval_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the rest is in place
};

}  // namespace

std::unique_ptr<ProxyWatch> start_poll_watch(ChangeCallback changed,
                                             std::chrono::milliseconds interval) {
  return std::make_unique<PollWatch>(std::move(changed), interval);
}

}  // namespace orvyn::sysproxy
