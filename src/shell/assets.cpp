#include "shell/assets.h"

#include <zlib.h>

namespace orvyn::shell {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  auto cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) {
    path = path.substr(0, cut);
  }
  if (path.empty() || path == "/") {
    path = "/index.html";
  }
  for (const auto& a : assets) {
    if (path == a.path) {
      return &a;
    }
  }
  // Client-side routes have no extension: answer with the entry document.
  auto slash = path.rfind('/');
  std::string_view last = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  if (last.find('.') == std::string_view::npos) {
    return find_asset(assets, "/index.html");
  }
  return nullptr;
}

std::string inflate_asset(const EmbeddedAsset& asset) {
  std::string out;
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
    return out;
  }
  zs.next_in = const_cast<Bytef*>(asset.data);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  zs.avail_in = static_cast<uInt>(asset.size);
  char buf[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out =
        reinterpret_cast<Bytef*>(buf);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  }
  inflateEnd(&zs);
  return out;
}

}  // namespace orvyn::shell
