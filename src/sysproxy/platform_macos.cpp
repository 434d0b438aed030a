// macOS: every enabled network service through networksetup.
#include "sysproxy/networksetup_backend.h"

namespace orvyn::sysproxy {

std::unique_ptr<ProxyBackend> platform_backend(shell::ProcessRunner& tools) {
  return std::make_unique<NetworksetupBackend>(tools);
}

}  // namespace orvyn::sysproxy
