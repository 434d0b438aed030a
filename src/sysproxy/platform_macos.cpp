// macOS: every enabled network service through networksetup, read back every few seconds (the
// tool has no notification of changes).
#include "sysproxy/networksetup_backend.h"
#include "sysproxy/proxy_watch.h"

namespace orvyn::sysproxy {

std::unique_ptr<ProxyBackend> platform_backend(shell::ProcessRunner& tools) {
  return std::make_unique<NetworksetupBackend>(tools);
}

std::unique_ptr<ProxyWatch> platform_proxy_watch(shell::ProcessRunner&, ChangeCallback changed) {
  return start_poll_watch(std::move(changed));
}

}  // namespace orvyn::sysproxy
