#include "shell/asset_response.h"

#include "shell/content_policy.h"

namespace orvyn::shell {

HeaderList asset_response_headers(const EmbeddedAsset& asset) {
  static const std::string policy = content_security_policy();
  return {
      {"Content-Type", asset.mime},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-cache"},
      {"Content-Security-Policy", policy},
  };
}

long long inflated_size(const EmbeddedAsset& asset) {
  if (asset.size < 4) {
    return -1;
  }
  const unsigned char* t = asset.data + asset.size - 4;
  return static_cast<long long>(t[0]) | (static_cast<long long>(t[1]) << 8) |
         (static_cast<long long>(t[2]) << 16) | (static_cast<long long>(t[3]) << 24);
}

}  // namespace orvyn::shell
