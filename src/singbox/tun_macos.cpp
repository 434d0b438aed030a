// The macOS TUN start: the wrapper with the physical default route, run as
// root behind osascript's administrator prompt.
#include <unistd.h>

#include "singbox/elevated_run.h"
#include "singbox/tun.h"
#include "singbox/tun_launch.h"
#include "singbox/tun_options.h"
#include "singbox/tun_route.h"

namespace orvyn::singbox {

WrapperCommand macos_wrapper_command(std::string_view script, bool host_is_root) {
  if (host_is_root) {
    return {shell::Tool::Sh, {"-c", std::string(script)}};
  }
  return {shell::Tool::Osascript, {"-e", elevated_script(script)}};
}

Status start_macos_tun(shell::App& app, SingboxState& state) {
  const TunOptions options = tun_options(app);
  auto run = prepare_tun_run(app);
  if (!run) {
    return std::move(run).take_error();
  }
  const DefaultRoute route = find_default_route(app.tools());
  TunWrapperValues values =
      run->wrapper_values(static_cast<std::uint32_t>(::getpid()), ::geteuid());
  values.iface = route.iface;
  values.gateway = route.gateway;
  const std::string script = macos_tun_wrapper(values, options.wrapper_tools);
  if (auto written = write_tun_wrapper(*run, script); !written) {
    return written;
  }
  const WrapperCommand command = macos_wrapper_command(script, host_runs_as_root(options));
  return launch_root_wrapper(app, state, *run, command.tool, command.args);
}

}  // namespace orvyn::singbox
