#include "singbox/platform.h"

namespace orvyn::singbox {

extern const Platform kBuildPlatform = Platform::Macos;

}  // namespace orvyn::singbox
