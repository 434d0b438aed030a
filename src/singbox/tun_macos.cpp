// The macOS TUN start: the wrapper with the physical default route, run as
// root behind osascript's administrator prompt.
#include <unistd.h>

#include "lib/log.h"
#include "lib/text.h"
#include "singbox/elevated_run.h"
#include "singbox/tun.h"
#include "singbox/tun_launch.h"
#include "singbox/tun_options.h"
#include "singbox/tun_route.h"

namespace orvyn::singbox {

WrapperCommand macos_wrapper_command(const std::filesystem::path& script, bool host_is_root) {
  // Quoted like every value of the wrapper: a home folder may hold a single quote.
  const std::string command = "/bin/sh " + shell_quote(utf8_lossy(script.string()));
  if (host_is_root) {
    return {shell::Tool::Sh, {"-c", command}};
  }
  return {shell::Tool::Osascript, {"-e", elevated_script(command)}};
}

Status start_macos_tun(shell::App& app, SingboxState& state) {
  const TunOptions options = tun_options(app);
  auto run = prepare_tun_run(app);
  if (!run) {
    return std::move(run).take_error();
  }
  const DefaultRoute route = find_default_route(app.tools());
  TunWrapperValues values = run->wrapper_values(static_cast<std::uint32_t>(::getpid()));
  values.iface = route.iface;
  values.gateway = route.gateway;
  if (auto written = write_tun_wrapper(*run, macos_tun_wrapper(values, options.wrapper_tools));
      !written) {
    return written;
  }
  const WrapperCommand command = macos_wrapper_command(run->wrapper, host_runs_as_root(options));
  log::info(log::kSingbox, "starting sing-box (TUN) via root wrapper");
  if (auto ran = check_wrapper_run(app.tools().run(command.tool, command.args)); !ran) {
    return ran;
  }
  return confirm_root_engine(app, state, *run);
}

}  // namespace orvyn::singbox
