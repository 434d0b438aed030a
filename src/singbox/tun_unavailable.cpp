// Until the root wrapper ships, a TUN start fails plainly; it never falls back
// to plain mode.
#include "singbox/tun.h"

namespace orvyn::singbox {

Status start_macos_tun(shell::App& /*app*/, SingboxState& /*state*/) {
  return Err("TUN 模式暂不可用");
}

}  // namespace orvyn::singbox
