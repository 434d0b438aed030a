#include "shell/content_policy.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "test_support.h"

namespace orvyn::shell {
namespace {

// The policy as directive name -> its sources.
std::map<std::string, std::vector<std::string>> directives(const std::string& policy) {
  std::map<std::string, std::vector<std::string>> out;
  std::stringstream in(policy);
  std::string part;
  while (std::getline(in, part, ';')) {
    std::stringstream words(part);
    std::string name;
    words >> name;
    std::vector<std::string> sources;
    for (std::string w; words >> w;) {
      sources.push_back(w);
    }
    EXPECT_FALSE(out.contains(name)) << "twice: " << name;
    out[name] = sources;
  }
  return out;
}

using Sources = std::vector<std::string>;

TEST(ContentPolicy, TakesAwayWhatAnInjectedScriptNeedsAndKeepsWhatThePageUses) {
  auto d = directives(content_security_policy());
  EXPECT_EQ(d["default-src"], Sources{"'none'"});
  EXPECT_EQ(d["script-src"], Sources{"'self'"});  // no inline script, no eval
  EXPECT_EQ(d["style-src"], (Sources{"'self'", "'unsafe-inline'"}));
  EXPECT_EQ(d["img-src"], (Sources{"'self'", "data:", "http:", "https:"}));
  for (const char* closed : {"frame-src", "child-src", "worker-src", "object-src", "base-uri",
                             "form-action", "frame-ancestors"}) {
    EXPECT_EQ(d[closed], Sources{"'none'"}) << closed;
  }
  EXPECT_EQ(d["connect-src"], (Sources{"http://127.0.0.1:9090", "ws://127.0.0.1:9090",
                                       "http://127.0.0.1:9091", "ws://127.0.0.1:9091",
                                       "https://ipv4.icanhazip.com", "https://ipv6.icanhazip.com",
                                       "https://api.ipify.org", "https://api6.ipify.org"}));
}

// The page asks the services its build settings name: the policy must let exactly those through.
TEST(ContentPolicy, PublicAddressHostsAreTheUiBuildsDefaults) {
  std::string settings =
      testing::read_file(std::filesystem::path(ORVYN_SOURCE_DIR) / "ui/core/buildSettings.ts");
  std::regex host_default(R"re(\b(publicIp\w+Host\w*):\s*"([^"]+)")re");
  std::set<std::string> from_ui;
  for (std::sregex_iterator it(settings.begin(), settings.end(), host_default), end; it != end;
       ++it) {
    from_ui.insert((*it)[2]);
  }
  std::set<std::string> in_policy(std::begin(kPublicAddressHosts), std::end(kPublicAddressHosts));
  EXPECT_EQ(from_ui.size(), 4U);
  EXPECT_EQ(in_policy, from_ui);
}

}  // namespace
}  // namespace orvyn::shell
