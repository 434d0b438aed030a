#include "shell/app_url.h"

namespace orvyn::shell {
namespace {

constexpr std::string_view kPrefix = "app://main/";

}  // namespace

bool is_app_url(std::string_view url) {
  return url.substr(0, kPrefix.size()) == kPrefix;
}

std::optional<std::string> app_url_path(std::string_view url) {
  if (!is_app_url(url)) {
    return std::nullopt;
  }
  std::string_view rest = url.substr(kPrefix.size() - 1);  // keeps the leading "/"
  rest = rest.substr(0, rest.find_first_of("?#"));
  return std::string(rest);
}

bool is_allowed_navigation(std::string_view url) {
  return is_app_url(url) || url == "about:blank";
}

}  // namespace orvyn::shell
