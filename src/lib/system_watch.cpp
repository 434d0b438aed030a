#include "lib/system_watch.h"

#include "lib/log.h"
#include "lib/page_events.h"
#include "sysproxy/proxy_guard.h"

namespace orvyn::host {

Json page_event_of(const shell::SystemEvent& event) {
  Json out = Json::object();
  switch (event.kind) {
    case shell::SystemEvent::Kind::WillSleep:
      out["kind"] = "sleep";
      break;
    case shell::SystemEvent::Kind::DidWake:
      out["kind"] = "wake";
      break;
    case shell::SystemEvent::Kind::NetworkChanged:
      out["kind"] = "network";
      out["online"] = event.online ? Json(*event.online) : Json(nullptr);
      break;
  }
  return out;
}

void on_system_event(shell::App& app, const shell::SystemEvent& event) {
  switch (event.kind) {
    case shell::SystemEvent::Kind::WillSleep:
      log::info(log::kLib, "the system is going to sleep");
      break;
    case shell::SystemEvent::Kind::DidWake:
      log::info(log::kLib, "the system woke");
      break;
    case shell::SystemEvent::Kind::NetworkChanged:
      log::info(log::kLib, "the network changed: {}, primary {}",
                event.online ? (*event.online ? "online" : "offline") : "state unknown",
                event.primary.empty() ? "none" : event.primary);
      break;
  }
  if (auto* events = app.state<PageEvents>()) {
    events->post(page_event_of(event));
  }
  if (event.kind != shell::SystemEvent::Kind::WillSleep) {
    if (auto* guard = app.state<sysproxy::ProxyGuard>()) {
      guard->check(app);
    }
  }
}

void start_system_events(shell::App& app, std::optional<std::string> bus_address) {
  if (app.state<SystemEventSources>() != nullptr) {
    return;
  }
  auto& sources = app.states().manage<SystemEventSources>();
  sources.source = watch::start_system_event_source(
      std::move(bus_address), [&app](const shell::SystemEvent& event) {
        app.run_on_main([&app, event] { on_system_event(app, event); });
      });
}

}  // namespace orvyn::host
