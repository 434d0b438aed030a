#include "elevation/elevation.h"

namespace orvyn::elevation {

Status relaunch_as_admin() {
  return Err(kRelaunchUnavailable);
}

void register_commands(Dispatcher& d) {
  d.add_sync("relaunch_as_admin", [](shell::App&, const Args&) -> Result<Json> {
    auto s = relaunch_as_admin();
    if (!s) {
      return std::move(s).take_error();
    }
    return Json(nullptr);
  });
  d.add_sync("is_elevated", [](shell::App&, const Args&) -> Result<Json> { return Json(true); });
}

}  // namespace orvyn::elevation
