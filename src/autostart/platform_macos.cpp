// macOS builds start at login through a per-user LaunchAgent.
#include "autostart/launch_at_login.h"

namespace orvyn::autostart {

std::unique_ptr<LaunchAtLogin> make_platform_launch_at_login() {
  return make_launch_agent(process_env(), {});
}

}  // namespace orvyn::autostart
