#include "lib/page_events.h"

#include <utility>

namespace orvyn::host {

void PageEvents::post(Json event) {
  if (!queue_.empty() && queue_.back() == event) {
    return;  // the page acts on it once either way
  }
  queue_.push_back(std::move(event));
  while (queue_.size() > kMaxWaitingPageEvents) {
    queue_.pop_front();
  }
  if (waiter_) {
    answer();
  }
}

void PageEvents::wait(Responder reply) {
  if (waiter_) {
    auto earlier = std::move(*waiter_);
    waiter_.reset();
    earlier(Json::array());
  }
  waiter_ = std::move(reply);
  if (!queue_.empty()) {
    answer();
  }
}

void PageEvents::answer() {
  Json events = Json::array();
  for (auto& e : queue_) {
    events.push_back(std::move(e));
  }
  queue_.clear();
  auto reply = std::move(*waiter_);
  waiter_.reset();
  reply(std::move(events));
}

void post_page_event(shell::App& app, Json event) {
  app.run_on_main([&app, event = std::move(event)]() mutable {
    if (auto* events = app.state<PageEvents>()) {
      events->post(std::move(event));
    }
  });
}

void register_page_event_commands(Dispatcher& d) {
  d.add_deferred("wait_host_events", [](shell::App& app, const Args&, Responder reply) {
    auto events = managed_state<PageEvents>(app, "wait_host_events");
    if (!events) {
      reply(std::move(events).take_error());
      return;
    }
    (*events)->wait(std::move(reply));
  });
}

}  // namespace orvyn::host
