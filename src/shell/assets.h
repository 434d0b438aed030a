// The UI layer's files, compiled into the program as gzip-compressed bytes.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace orvyn::shell {

struct EmbeddedAsset {
  const char* path;  // "/index.html", "/assets/index-1234.js", ...
  const char* mime;
  const unsigned char* data;  // gzip
  std::size_t size;
};

/// Every embedded file (generated at build time).
std::span<const EmbeddedAsset> embedded_assets();

/// The asset for a request path. "/" and unknown paths without a file extension (client-side
/// routes) give "/index.html"; other unknown paths give nullptr.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path);

/// Inflates one asset (for tests and the headless checks).
std::string inflate_asset(const EmbeddedAsset& asset);

}  // namespace orvyn::shell
