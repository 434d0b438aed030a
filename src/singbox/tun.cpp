#include "singbox/tun.h"

#include "singbox/tun_options.h"

namespace orvyn::singbox {

Status start_tun(shell::App& app, SingboxState& state) {
  if (tun_options(app).platform == Platform::Macos) {
    return start_macos_tun(app, state);
  }
  return start_linux_tun(app, state);
}

}  // namespace orvyn::singbox
