#include "shell/url_scope.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <fmt/core.h>

namespace orvyn::shell {

Status check_openable_url(std::string_view url) {
  auto refuse = [&] { return Status(Err(fmt::format("Not allowed to open url {}", url))); };
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return refuse();
  }
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view rest = url.substr(colon + 1);
  // Control characters and blanks never belong in an address handed to another program.
  bool clean = std::none_of(url.begin(), url.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x21 || u == 0x7f;
  });
  if (!clean) {
    return refuse();
  }
  if (scheme == "http" || scheme == "https") {
    // An authority is required: "http:foo" or "https:///x" open nothing sensible.
    if (rest.size() <= 2 || rest.substr(0, 2) != "//" || rest[2] == '/') {
      return refuse();
    }
    return Ok();
  }
  if (scheme == "mailto") {
    // A query can fill in the message ("?body=", "?attach=/path/to/file" in some mail programs):
    // only a bare address opens.
    return rest.empty() || rest.find('?') != std::string_view::npos ? refuse() : Ok();
  }
  if (scheme == "tel") {
    return rest.empty() ? refuse() : Ok();
  }
  return refuse();
}

}  // namespace orvyn::shell
