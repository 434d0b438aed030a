// The Linux TUN start: the wrapper run as root through pkexec, which asks the
// desktop's polkit agent for an administrator's password.
#include <unistd.h>

#include "singbox/tun.h"
#include "singbox/tun_launch.h"
#include "singbox/tun_options.h"

namespace orvyn::singbox {

WrapperCommand linux_wrapper_command(std::string_view script, bool host_is_root) {
  // The text is one argument of its own: no other shell reads it.
  if (host_is_root) {
    return {shell::Tool::Sh, {"-c", std::string(script)}};
  }
  return {shell::Tool::Pkexec, {"/bin/sh", "-c", std::string(script)}};
}

Status start_linux_tun(shell::App& app, SingboxState& state) {
  const TunOptions options = tun_options(app);
  auto run = prepare_tun_run(app);
  if (!run) {
    return std::move(run).take_error();
  }
  const std::string script =
      linux_tun_wrapper(run->wrapper_values(static_cast<std::uint32_t>(::getpid()), ::geteuid()),
                        options.wrapper_tools);
  if (auto written = write_tun_wrapper(*run, script); !written) {
    return written;
  }
  const WrapperCommand command = linux_wrapper_command(script, host_runs_as_root(options));
  return launch_root_wrapper(app, state, *run, command.tool, command.args);
}

}  // namespace orvyn::singbox
