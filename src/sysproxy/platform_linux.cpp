// Linux: the desktop's proxy settings through gsettings.
#include "sysproxy/gsettings_backend.h"

namespace orvyn::sysproxy {

std::unique_ptr<ProxyBackend> platform_backend(shell::ProcessRunner& tools) {
  return std::make_unique<GsettingsBackend>(tools);
}

}  // namespace orvyn::sysproxy
