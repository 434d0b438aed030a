#include "lib/run.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "lib/context_thread.h"
#include "lib/host.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/icons.h"

namespace orvyn {
namespace {

// The shell context: configuration, the embedded UI files and the icon.
std::optional<shell::ShellConfig> build_context() {
  shell::ShellConfig config;
  config.assets = shell::embedded_assets();
  if (shell::find_asset(config.assets, "/index.html") == nullptr) {
    return std::nullopt;
  }
  config.icon_png = shell::default_window_icon_png();
  return config;
}

}  // namespace

void run(int argc, char** argv) {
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
  hooks.setup = [args](shell::App& app) {
    host::SetupContext setup;
    setup.argv = args;
    return host::setup_hook(app, setup);
  };
  hooks.second_launch = host::on_second_launch;
  hooks.close_requested = host::on_close_requested;
  hooks.run_event = host::exit_hook;
  shell::run_gtk_shell(config, std::move(hooks), args);
}

}  // namespace orvyn
