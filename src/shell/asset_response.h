// The response headers of an embedded file served at app://main/, the same in every shell.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "shell/assets.h"

namespace orvyn::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// Content-Type, no sniffing, no caching and the app's Content-Security-Policy. The body is sent
/// inflated (web views do not decode Content-Encoding on custom schemes), so no encoding header.
HeaderList asset_response_headers(const EmbeddedAsset& asset);

/// The size of an asset once inflated, from its gzip trailer (modulo 2^32); -1 when too short.
long long inflated_size(const EmbeddedAsset& asset);

}  // namespace orvyn::shell
