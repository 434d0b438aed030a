#include "passport_http/url_target.h"

#include <array>
#include <charconv>
#include <utility>

#include <fmt/core.h>

namespace orvyn::passport_http {
namespace {

struct CurlText {
  char* p = nullptr;
  ~CurlText() { curl_free(p); }
};

}  // namespace

std::string_view url_error_text(CURLUcode code) {
  static constexpr std::array<std::string_view, 31> kTexts = {
      "No error",
      "An invalid CURLU pointer was passed as argument",
      "An invalid 'part' argument was passed as argument",
      "Malformed input to a URL function",
      "Port number was not a decimal number between 0 and 65535",
      "Unsupported URL scheme",
      "URL decode error, most likely because of rubbish in the input",
      "A memory function failed",
      "Credentials was passed in the URL when prohibited",
      "An unknown part ID was passed to a URL API function",
      "No scheme part in the URL",
      "No user part in the URL",
      "No password part in the URL",
      "No options part in the URL",
      "No host part in the URL",
      "No port part in the URL",
      "No query part in the URL",
      "No fragment part in the URL",
      "No zoneid part in the URL",
      "Bad file:// URL",
      "Bad fragment",
      "Bad hostname",
      "Bad IPv6 address",
      "Bad login part",
      "Bad password",
      "Bad path",
      "Bad query",
      "Bad scheme",
      "Unsupported number of slashes following scheme",
      "Bad user",
      "libcurl lacks IDN support",
  };
  auto index = static_cast<std::size_t>(code);
  return index < kTexts.size() ? kTexts[index] : "CURLUcode unknown";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  static constexpr std::array<std::pair<std::string_view, std::uint16_t>, 5> kDefaults = {{
      {"http", 80},
      {"https", 443},
      {"ws", 80},
      {"wss", 443},
      {"ftp", 21},
  }};
  for (const auto& [name, port] : kDefaults) {
    if (name == scheme) {
      return port;
    }
  }
  return std::nullopt;
}

Result<UrlTarget> parse_url_target(const std::string& url) {
  UrlTarget t;
  t.url.reset(curl_url());
  if (!t.url) {
    return Err("invalid_url: out of memory");
  }
  if (url.find('\0') != std::string::npos) {
    // The parser takes a C string: it would read only what comes before the NUL.
    return Err(fmt::format("invalid_url: {}", url_error_text(CURLUE_MALFORMED_INPUT)));
  }
  // Schemes are not limited here: the transfer itself speaks only http and https.
  CURLUcode rc = curl_url_set(t.url.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc == CURLUE_NO_HOST) {
    return Err("invalid_url: missing host");
  }
  if (rc != CURLUE_OK) {
    return Err(fmt::format("invalid_url: {}", url_error_text(rc)));
  }

  CurlText scheme;
  if (curl_url_get(t.url.get(), CURLUPART_SCHEME, &scheme.p, 0) != CURLUE_OK) {
    return Err("invalid_url: missing scheme");
  }
  t.scheme = scheme.p;

  CurlText host;
  if (curl_url_get(t.url.get(), CURLUPART_HOST, &host.p, 0) != CURLUE_OK || *host.p == '\0') {
    return Err("invalid_url: missing host");
  }
  t.host = host.p;

  CurlText port;
  rc = curl_url_get(t.url.get(), CURLUPART_PORT, &port.p, 0);
  if (rc == CURLUE_OK) {
    std::string_view digits(port.p);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value > 65535) {
      return Err(fmt::format("invalid_url: invalid port number {}", digits));
    }
    t.port = static_cast<std::uint16_t>(value);
  } else if (auto known = default_port(t.scheme)) {
    t.port = *known;
  } else {
    return Err("invalid_url: missing port");
  }
  return t;
}

}  // namespace orvyn::passport_http
