// The Linux TUN start: the wrapper run as root through pkexec, which asks the
// desktop's polkit agent for an administrator's password.
#include <unistd.h>

#include "lib/log.h"
#include "lib/text.h"
#include "singbox/tun.h"
#include "singbox/tun_launch.h"
#include "singbox/tun_options.h"

namespace orvyn::singbox {

WrapperCommand linux_wrapper_command(const std::filesystem::path& script, bool host_is_root) {
  // The script's path is one argument of its own: no shell reads it.
  std::string path = utf8_lossy(script.string());
  if (host_is_root) {
    return {shell::Tool::Sh, {std::move(path)}};
  }
  return {shell::Tool::Pkexec, {"/bin/sh", std::move(path)}};
}

Status start_linux_tun(shell::App& app, SingboxState& state) {
  const TunOptions options = tun_options(app);
  auto run = prepare_tun_run(app);
  if (!run) {
    return std::move(run).take_error();
  }
  const TunWrapperValues values = run->wrapper_values(static_cast<std::uint32_t>(::getpid()));
  if (auto written = write_tun_wrapper(*run, linux_tun_wrapper(values, options.wrapper_tools));
      !written) {
    return written;
  }
  const WrapperCommand command = linux_wrapper_command(run->wrapper, host_runs_as_root(options));
  log::info(log::kSingbox, "starting sing-box (TUN) via root wrapper");
  if (auto ran = check_wrapper_run(app.tools().run(command.tool, command.args)); !ran) {
    return ran;
  }
  return confirm_root_engine(app, state, *run);
}

}  // namespace orvyn::singbox
