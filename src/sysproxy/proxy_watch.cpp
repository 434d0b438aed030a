#include "sysproxy/proxy_watch.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/log.h"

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

class GsettingsWatch final : public ProxyWatch {
 public:
  GsettingsWatch(shell::ProcessRunner& tools, ChangeCallback changed,
                 std::chrono::milliseconds poll_interval)
      : changed_(std::move(changed)), poll_interval_(poll_interval) {
    for (std::string_view schema : kWatchedSchemas) {
      auto monitor = tools.watch(shell::Tool::Gsettings, {"monitor", std::string(schema)});
      if (!monitor) {
        log::warn(log::kSysproxy, "cannot watch {}: {}; reading it back every {} s instead", schema,
                  monitor.error(), poll_interval_.count() / 1000);
        fall_back();
        return;
      }
      std::shared_ptr<shell::ChildEvents> events = std::move(monitor->events);
      handles_.push_back(std::move(monitor->handle));
      readers_.emplace_back([this, events, schema] { read(*events, schema); });
    }
  }
  ~GsettingsWatch() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    for (auto& h : handles_) {
      (void)h->kill();
    }
    for (auto& t : readers_) {
      t.join();  // a killed monitor's stream ends
    }
    std::lock_guard lock(mu_);
    poll_.reset();
  }
  GsettingsWatch(const GsettingsWatch&) = delete;
  GsettingsWatch& operator=(const GsettingsWatch&) = delete;

 private:
  void read(shell::ChildEvents& events, std::string_view schema) {
    while (auto event = events.next()) {
      if (event->kind == shell::ChildEvent::Kind::Stdout) {
        changed_();
      } else if (event->kind == shell::ChildEvent::Kind::Terminated) {
        std::lock_guard lock(mu_);
        if (!stopping_) {
          log::warn(log::kSysproxy, "the watch of {} ended; reading it back every {} s instead",
                    schema, poll_interval_.count() / 1000);
          fall_back_locked();
        }
      }
    }
  }
  void fall_back() {
    std::lock_guard lock(mu_);
    fall_back_locked();
  }
  void fall_back_locked() {
    if (!poll_ && !stopping_) {
      poll_ = start_poll_watch(changed_, poll_interval_);
    }
  }

  ChangeCallback changed_;
  std::chrono::milliseconds poll_interval_;
  std::mutex mu_;
  bool stopping_ = false;
  std::unique_ptr<ProxyWatch> poll_;
  std::vector<std::unique_ptr<shell::ChildHandle>> handles_;
  std::vector<std::thread> readers_;
};

}  // namespace

std::unique_ptr<ProxyWatch> start_poll_watch(ChangeCallback changed,
                                             std::chrono::milliseconds interval) {
  return std::make_unique<PollWatch>(std::move(changed), interval);
}

std::unique_ptr<ProxyWatch> start_gsettings_watch(shell::ProcessRunner& tools,
                                                  ChangeCallback changed,
                                                  std::chrono::milliseconds poll_interval) {
  return std::make_unique<GsettingsWatch>(tools, std::move(changed), poll_interval);
}

}  // namespace orvyn::sysproxy
