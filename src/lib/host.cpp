#include "lib/host.h"

#include <signal.h>

#include <algorithm>

#include "elevation/elevation.h"
#include "install_marker/install_marker.h"
#include "latency/tcp_ping.h"
#include "lib/log.h"
#include "lib/page_events.h"
#include "lib/private_dir.h"
#include "lib/safety_net.h"
#include "lib/sys_error.h"
#include "lib/text.h"
#include "passport_http/passport_http.h"
#include "passport_http/relay_options.h"
#include "shell/store_file.h"
#include "shell/tray.h"
#include "singbox/commands.h"
#include "singbox/orphan.h"
#include "singbox/startup_recovery.h"
#include "singbox/state.h"
#include "singbox/supervisor.h"
#include "singbox/tun_options.h"
#include "sysproxy/proxy_guard.h"
#include "sysproxy/system_proxy.h"

namespace orvyn::host {

void ignore_broken_pipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

bool launched_minimized(const std::vector<std::string>& argv) {
  return std::any_of(argv.begin(), argv.end(),
                     [](const std::string& a) { return a == kMinimizedFlag; });
}

void install_commands(Dispatcher& d) {
  elevation::register_commands(d);
  install_marker::register_commands(d);
  latency::register_commands(d);
  passport_http::register_commands(d);
  singbox::register_commands(d);
  sysproxy::register_commands(d);
  register_page_event_commands(d);
}

void register_managed_state(shell::App& app) {
  auto& engine = app.states().manage<singbox::SingboxState>();
  // The plain engine ending by itself: the host clears the proxy and tells the page at once.
  engine.set_lost_listener(
      [&app](std::uint32_t) { app.run_on_main([&app] { on_engine_lost(app); }); });
  app.states().manage<sysproxy::SystemProxyState>();
  app.states().manage<PageEvents>();
  sysproxy::ProxyGuard::Seams guard;
  guard.gave_up = [](shell::App& a) {
    if (auto* events = a.state<PageEvents>()) {
      events->post(Json{{"kind", "proxyGuardStopped"}});
    }
  };
  app.states().manage<sysproxy::ProxyGuard>(std::move(guard));
  app.states().manage<passport_http::RelayOptions>();  // fixed limits, system trust store
  app.states().manage<singbox::TunOptions>();          // this platform, the system's own tools
}

namespace {

bool tray_host_present(shell::App& app) {
  auto* tray = app.state<shell::TrayStatus>();
  return tray == nullptr || tray->host_present();
}

}  // namespace

void show_main_window(shell::App& app) {
  if (shell::Window* w = app.window(shell::kMainWindowLabel)) {
    w->show();
    w->set_focus();
  }
}

void first_run_launch_at_login(shell::App& app, autostart::LaunchAtLogin& login) {
  auto dir = app.paths().app_data_dir();
  if (!dir) {
    return;
  }
  std::filesystem::path marker = *dir / kAutostartMarker;
  std::error_code ec;
  if (std::filesystem::exists(marker, ec)) {
    return;
  }
  if (auto created = ensure_private_dir(*dir); !created) {
    log::warn(log::kLib, "create app_data_dir for autostart marker: {}", created.error());
    return;
  }
  if (auto enabled = login.enable(); !enabled) {
    log::warn(log::kLib, "enable default autostart: {}", enabled.error());
    return;
  }
  log::info(log::kLib, "default autostart enabled");
  // Like every file of the data folder: the user's alone.
  if (auto written = shell::write_file_atomically(marker, "1", 0600); !written) {
    log::warn(log::kLib, "write autostart marker: {}", written.error());
  }
}

Status setup_hook(shell::App& app, const SetupContext& context) {
  // 1. First-run launch at login.
  std::unique_ptr<autostart::LaunchAtLogin> platform_login;
  autostart::LaunchAtLogin* login = context.launch_at_login;
  if (login == nullptr) {
    platform_login = autostart::make_platform_launch_at_login();
    login = platform_login.get();
  }
  first_run_launch_at_login(app, *login);
  // 2. A system proxy that an earlier run left pointing at the engine, before the tray exists.
  {
    auto proxy = sysproxy::platform_backend(app.tools());
    sysproxy::clear_stale_system_proxy_on_startup(*proxy);
  }
  // 3. Tray.
  if (context.build_tray) {
    if (auto tray = context.build_tray(app); !tray) {
      return tray;
    }
  }
  // 4. Engine start-up recovery: DNS restore, root-owned files, log reset, rule sets.
  if (auto rules = singbox::run_startup_recovery(app); !rules) {
    log::warn(log::kLib, "ensure CN rule sets on startup: {}", rules.error());
  }
  // 5. Hidden start (only where a tray can bring the window back).
  if (launched_minimized(context.argv) && tray_host_present(app)) {
    if (shell::Window* w = app.window(shell::kMainWindowLabel)) {
      w->hide();
    }
  }
  return Ok();
}

void exit_hook(shell::App& app, shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEvent::Kind::ExitRequested:
      if (!event.code) {
        event.prevent_exit = true;  // the program keeps running in the tray
      }
      break;
    case shell::RunEvent::Kind::Exit:
      // 0. The proxy guard never sets the proxy again.
      if (auto* guard = app.state<sysproxy::ProxyGuard>()) {
        guard->shut_down();
      }
      // 1. No engine start from now on; one in flight records or ends its engine first.
      if (auto* engine = app.state<singbox::SingboxState>()) {
        engine->shut_down(singbox::kQuitStartWait);
      }
      // 2. Any engine process, by name (no orderly stop: a root engine ends through its guard).
      singbox::kill_orphan_singbox(app.tools());
      // 3. The system proxy, if the host set it.
      if (auto* state = app.state<sysproxy::SystemProxyState>()) {
        auto proxy = sysproxy::platform_backend(app.tools());
        sysproxy::clear_system_proxy_on_exit(*proxy, *state);
      }
      break;
  }
}

void on_second_launch(shell::App& app) {
  show_main_window(app);
}

bool on_close_requested(shell::App& app, shell::Window& window) {
  if (!tray_host_present(app)) {
    app.request_exit(0);
    return true;
  }
  window.hide();
  return true;
}

}  // namespace orvyn::host
