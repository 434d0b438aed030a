// The host's entry routine, the same on every platform: the platform's shell (shell/shell.h)
// runs it.
#include "lib/run.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "lib/context_thread.h"
#include "lib/host.h"
#include "lib/system_watch.h"
#include "lib/tray_menu.h"
#include "shell/icons.h"
#include "shell/shell.h"

namespace orvyn {
namespace {

// The shell context: configuration, the embedded UI files and the icon.
std::optional<shell::ShellConfig> build_context() {
  shell::ShellConfig config;
  config.demo_build = ORVYN_DEMO_BUILD != 0;
  config.assets = shell::embedded_assets();
  if (shell::find_asset(config.assets, "/index.html") == nullptr) {
    return std::nullopt;
  }
  config.icon_png = shell::default_window_icon_png();
  return config;
}

}  // namespace

void run(int argc, char** argv) {
  host::ignore_broken_pipes();  // first: logging to a closed standard output must not end us
  std::vector<std::string> args(argv, argv + argc);
  std::optional<shell::ShellConfig> context;
  if (!run_on_big_stack([&] { context = build_context(); })) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::abort();
  }
  if (!context) {
    std::fprintf(stderr, "failed to create the shell context: the embedded UI has no index.html\n");
    std::exit(101);
  }
  static shell::ShellConfig config = *context;

  shell::HostHooks hooks;
  hooks.register_state = host::register_managed_state;
  hooks.install_commands = host::install_commands;
  // Launch at login and the tray live as long as the process.
  static std::unique_ptr<autostart::LaunchAtLogin> login =
      autostart::make_platform_launch_at_login();
  static std::shared_ptr<shell::Tray> tray;
  hooks.setup = [args](shell::App& app) {
    host::SetupContext setup;
    setup.argv = args;
    setup.launch_at_login = login.get();
    setup.build_tray = [](shell::App& a) -> Status {
      shell::TrayLayout layout = host::tray_layout(*login);
      layout.icon_png = shell::default_window_icon_png();
      layout.on_menu = [&a](const std::string& id) {
        host::on_tray_menu(a, id, *login, [](bool checked) {
          return tray->set_checked(host::kTrayAutostart, checked);
        });
      };
      layout.on_primary_click = [&a] { host::on_tray_primary_click(a); };
      auto created = shell::create_tray(a, std::move(layout));
      if (!created) {
        return std::move(created).take_error();
      }
      tray = *created;
      return Ok();
    };
    if (auto done = host::setup_hook(app, setup); !done) {
      return done;
    }
    host::start_system_events(app);  // sleep, wake and network changes from the system bus
    return Ok();
  };
  hooks.second_launch = host::on_second_launch;
  hooks.close_requested = host::on_close_requested;
  hooks.run_event = host::exit_hook;
  shell::run_shell(config, std::move(hooks), args);
}

}  // namespace orvyn
