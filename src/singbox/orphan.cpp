#include "singbox/orphan.h"

namespace orvyn::singbox {

void kill_orphan_singbox(shell::ProcessRunner& tools) {
  (void)tools.run(shell::Tool::Pkill, {"-x", "sing-box"});
}

}  // namespace orvyn::singbox
