#include "lib/safety_net.h"

#include "lib/log.h"
#include "lib/page_events.h"
#include "singbox/state.h"
#include "sysproxy/proxy_guard.h"
#include "sysproxy/system_proxy.h"

namespace orvyn::host {

void on_engine_lost(shell::App& app) {
  if (auto* engine = app.state<singbox::SingboxState>(); engine != nullptr && engine->child_pid()) {
    return;
  }
  if (auto* guard = app.state<sysproxy::ProxyGuard>()) {
    guard->deactivate();
  }
  if (auto* proxy = app.state<sysproxy::SystemProxyState>(); proxy != nullptr && proxy->enabled()) {
    log::info(log::kSysproxy, "sing-box stopped by itself: clearing the system proxy");
    auto backend = sysproxy::platform_backend(app.tools());
    if (auto cleared = sysproxy::clear_system_proxy(*backend, *proxy); !cleared) {
      log::warn(log::kSysproxy, "clear system proxy after the engine stopped: {}", cleared.error());
    }
  }
  if (auto* events = app.state<PageEvents>()) {
    events->post(Json{{"kind", "engineStopped"}});
  }
}

}  // namespace orvyn::host
