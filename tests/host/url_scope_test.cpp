#include "shell/url_scope.h"

#include <gtest/gtest.h>

namespace orvyn::shell {
namespace {

TEST(UrlScope, WebMailAndPhoneAddressesOnly) {
  for (const char* ok : {"https://pay.example.com/checkout?id=1", "HTTP://example.com",
                         "mailto:support@example.com", "tel:+8612345678"}) {
    EXPECT_TRUE(check_openable_url(ok).ok()) << ok;
  }
  for (const char* bad :
       {"file:///etc/passwd", "/etc/passwd", "javascript:alert(1)", "ssh://host", "http:foo",
        "https:///x", "mailto:", "example.com", "https://a b",
        "mailto:support@example.com?attach=/etc/passwd", "MAILTO:a@example.com?body=x",
        "mailto:?to=a@example.com", "https://x\n--option", "smb://x/y"}) {
    auto r = check_openable_url(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), std::string("Not allowed to open url ") + bad);
  }
}

}  // namespace
}  // namespace orvyn::shell
