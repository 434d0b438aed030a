#include "sysproxy/system_proxy.h"

#include <fmt/core.h>

#include "lib/log.h"
#include "lib/text.h"
#include "sysproxy/proxy_guard.h"

namespace orvyn::sysproxy {

std::string bad_server_text(std::string_view server) {
  return fmt::format("proxy server 格式错误: {}", server);
}

std::string service_failed_text(std::string_view service, std::string_view failure) {
  return fmt::format("设置系统代理失败（{}）: {}", service, failure);
}

Result<std::string> run_settings_tool(shell::ProcessRunner& tools, shell::Tool tool,
                                      const std::vector<std::string>& args) {
  auto r = tools.run(tool, args);
  if (!r) {
    return std::move(r).take_error();
  }
  if (!r->success()) {
    return Err(std::string(trim(utf8_lossy(r->err))));
  }
  return utf8_lossy(r->out);
}

bool points_at_engine(bool enabled, std::string_view host, std::string_view port) {
  return enabled && fmt::format("{}:{}", host, port) == kEngineProxyAddress;
}

std::optional<HostPort> split_server(std::string_view server) {
  auto colon = server.rfind(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  return HostPort{server.substr(0, colon), server.substr(colon + 1)};
}

Result<HostPort> proxy_target(bool enable, std::string_view server) {
  if (!enable) {
    return HostPort{};
  }
  auto split = split_server(server);
  if (!split) {
    return Err(bad_server_text(server));
  }
  return *split;
}

Status set_system_proxy(ProxyBackend& backend, std::string_view server, SystemProxyState& state,
                        std::vector<std::string>* services_set) {
  server = trim(server);
  if (server.empty()) {
    return Err(std::string(kBlankServer));
  }
  auto change = backend.set_proxy_enabled(true, server);
  if (change.changed) {
    // Even a partly failed set leaves services pointing at the engine: the exit clean-up must
    // turn them off again.
    state.set_enabled(true);
  }
  if (services_set != nullptr) {
    *services_set = change.services;
  }
  if (!change.status) {
    return change.status;
  }
  log::info(log::kSysproxy, "system proxy enabled: {}", server);
  return Ok();
}

Status clear_system_proxy(ProxyBackend& backend, SystemProxyState& state) {
  auto change = backend.set_proxy_enabled(false, {});
  if (!change.status) {
    return change.status;
  }
  state.set_enabled(false);
  log::info(log::kSysproxy, "system proxy cleared");
  return Ok();
}

void clear_system_proxy_on_exit(ProxyBackend& backend, SystemProxyState& state) {
  if (!state.enabled()) {
    return;  // the host did not set it: a proxy set by someone else is left alone
  }
  auto change = backend.set_proxy_enabled(false, {});
  if (change.status) {
    state.set_enabled(false);
  } else {
    log::warn(log::kSysproxy, "clear system proxy on exit: {}", change.status.error());
  }
}

void clear_stale_system_proxy_on_startup(ProxyBackend& backend) {
  if (!backend.engine_proxy_found()) {
    return;
  }
  auto change = backend.set_proxy_enabled(false, {});
  if (change.status) {
    log::info(log::kSysproxy, "cleared stale system proxy {}", kEngineProxyAddress);
  } else {
    log::warn(log::kSysproxy, "clear stale system proxy on startup: {}", change.status.error());
  }
}

void register_commands(Dispatcher& d) {
  d.add_sync("set_system_proxy", [](shell::App& app, const Args& args) -> Result<Json> {
    auto server = args.required<SystemText>("server");
    if (!server) {
      return std::move(server).take_error();
    }
    auto state = managed_state<SystemProxyState>(app, "set_system_proxy");
    if (!state) {
      return std::move(state).take_error();
    }
    auto backend = platform_backend(app.tools());
    std::vector<std::string> services;
    if (auto s = set_system_proxy(*backend, server->text, **state, &services); !s) {
      return std::move(s).take_error();
    }
    if (auto* guard = app.state<ProxyGuard>()) {
      guard->activate(app, std::string(trim(server->text)), std::move(services));
    }
    return json_null();
  });
  d.add_sync("clear_system_proxy", [](shell::App& app, const Args&) -> Result<Json> {
    auto state = managed_state<SystemProxyState>(app, "clear_system_proxy");
    if (!state) {
      return std::move(state).take_error();
    }
    // Whatever the clear's outcome, nothing sets the proxy again behind a disconnect.
    if (auto* guard = app.state<ProxyGuard>()) {
      guard->deactivate();
    }
    auto backend = platform_backend(app.tools());
    if (auto s = clear_system_proxy(*backend, **state); !s) {
      return std::move(s).take_error();
    }
    return json_null();
  });
}

}  // namespace orvyn::sysproxy
