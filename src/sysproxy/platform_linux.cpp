// Linux: the desktop's proxy settings through gsettings, watched through GSettings in-process.
#include "sysproxy/gsettings_backend.h"
#include "sysproxy/proxy_watch.h"

namespace orvyn::sysproxy {

std::unique_ptr<ProxyBackend> platform_backend(shell::ProcessRunner& tools) {
  return std::make_unique<GsettingsBackend>(tools);
}

std::unique_ptr<ProxyWatch> platform_proxy_watch(shell::ProcessRunner& /*tools*/,
                                                 ChangeCallback changed) {
  return start_desktop_settings_watch(std::move(changed));
}

}  // namespace orvyn::sysproxy
