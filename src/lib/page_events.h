// What the host tells the page without being asked (the machine went to sleep
// or woke, the network changed, the engine ended under it, the proxy guard gave
// up). The page asks with the deferred command `wait_host_events`, which
// answers as soon as at least one event is waiting: events that come while the
// page is busy or loading wait for it, so nothing the page must act on is lost
// and no shell has to push into the page.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "lib/dispatcher.h"
#include "shell/app.h"

namespace orvyn::host {

/// Events waiting beyond this many are dropped, oldest first (a page that never asks).
inline constexpr std::size_t kMaxWaitingPageEvents = 64;

/// The events waiting for the page and the page's call waiting for them. Main thread only.
class PageEvents {
 public:
  /// Queues an event; answers the waiting call, if any. An event equal to the last one still
  /// waiting is not queued twice.
  void post(Json event);
  /// Answers at once with the waiting events, or keeps reply until the next event. A call that
  /// was still waiting is answered with no events (a reloaded page asks anew).
  void wait(Responder reply);
  [[nodiscard]] std::size_t waiting() const { return queue_.size(); }

 private:
  void answer();

  std::deque<Json> queue_;
  std::optional<Responder> waiter_;
};

/// Queues an event for the page from any thread (it is handed to the main thread).
void post_page_event(shell::App& app, Json event);

/// `wait_host_events` (deferred): a JSON array of the waiting events, in order.
void register_page_event_commands(Dispatcher& d);

}  // namespace orvyn::host
