#include "shell/assets.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace orvyn::shell {
namespace {

std::string gzip(const std::string& text) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(compressBound(static_cast<uLong>(text.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));  // NOLINT
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());  // NOLINT
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(Assets, LookupFallsBackToTheEntryForRoutesOnly) {
  std::string index = gzip("<div id=\"root\"></div>");
  std::string js = gzip("console.log(1)");
  const EmbeddedAsset table[] = {
      {"/index.html", "text/html; charset=utf-8",
       reinterpret_cast<const unsigned char*>(index.data()), index.size()},  // NOLINT
      {"/assets/index-1.js", "text/javascript; charset=utf-8",
       reinterpret_cast<const unsigned char*>(js.data()), js.size()},  // NOLINT
  };
  EXPECT_STREQ(find_asset(table, "/")->path, "/index.html");
  EXPECT_STREQ(find_asset(table, "/assets/index-1.js?v=2")->path, "/assets/index-1.js");
  EXPECT_STREQ(find_asset(table, "/lines")->path, "/index.html");
  EXPECT_STREQ(find_asset(table, "/plans/detail")->path, "/index.html");
  EXPECT_EQ(find_asset(table, "/assets/missing.js"), nullptr);
  EXPECT_EQ(find_asset(table, "/brand/orvyn-logo.png"), nullptr);
  EXPECT_EQ(inflate_asset(table[1]), "console.log(1)");
}

}  // namespace
}  // namespace orvyn::shell
