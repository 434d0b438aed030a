#include "singbox/platform.h"

namespace orvyn::singbox {

extern const Platform kBuildPlatform = Platform::Other;

}  // namespace orvyn::singbox
