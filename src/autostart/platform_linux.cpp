// Linux builds start at login through the desktop's autostart folder.
#include "autostart/launch_at_login.h"

namespace orvyn::autostart {

std::unique_ptr<LaunchAtLogin> make_platform_launch_at_login() {
  return make_xdg_autostart(process_env(), {});
}

}  // namespace orvyn::autostart
