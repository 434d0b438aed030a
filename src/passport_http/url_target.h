// Where a relay request goes: the parsed URL, its host name and the port,
// with the known default port of its scheme when the URL names none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "lib/result.h"

namespace orvyn::passport_http {

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct UrlTarget {
  CurlUrl url;
  std::string scheme;  // lower case
  std::string host;    // as written in the URL (an IPv6 literal keeps its brackets)
  std::uint16_t port = 0;
};

/// The default port of "http", "https", "ws", "wss" and "ftp"; nullopt for any other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);

/// libcurl's own text for a URL parser code (the words of curl_url_strerror, which the system
/// libcurl of macOS 11 predates: it came with libcurl 7.80).
std::string_view url_error_text(CURLUcode code);

/// Parses the URL. Fails with "invalid_url: " and the parser's message, "invalid_url: missing
/// host" or "invalid_url: missing port".
Result<UrlTarget> parse_url_target(const std::string& url);

}  // namespace orvyn::passport_http
