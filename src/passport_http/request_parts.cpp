#include "passport_http/request_parts.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/core.h>

#include "lib/text.h"

namespace orvyn::passport_http {
namespace {

bool is_tchar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    return true;
  }
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

/// Field values: visible characters, spaces, tabs and bytes of non-ASCII text; no CR, LF, NUL or
/// other control characters (they would end the line and smuggle in headers of their own).
bool is_field_value(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c != 0x7F);
  });
}

}  // namespace

bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return is_tchar(static_cast<unsigned char>(c)); });
}

Result<std::string> parse_method(std::string_view method) {
  // Standard and extension methods alike go out exactly as spelt; an exact match of a standard
  // name is what makes it standard, so "get" is an extension method, not GET.
  if (!is_token(method)) {
    return Err("invalid HTTP method");
  }
  return std::string(method);
}

Result<std::string> parse_ip(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return Err("invalid IP address syntax");  // the parser would stop at the NUL
  }
  std::string s(text);
  char out[INET6_ADDRSTRLEN] = {};
  std::array<unsigned char, 16> buf{};
  if (inet_pton(AF_INET, s.c_str(), buf.data()) == 1) {
    inet_ntop(AF_INET, buf.data(), out, sizeof out);
    return std::string(out);
  }
  if (inet_pton(AF_INET6, s.c_str(), buf.data()) == 1) {
    inet_ntop(AF_INET6, buf.data(), out, sizeof out);
    return std::string(out);
  }
  return Err("invalid IP address syntax");
}

Result<std::optional<std::string>> parse_resolve_ip(const std::optional<std::string>& resolve_ip) {
  if (!resolve_ip) {
    return std::optional<std::string>();
  }
  std::string_view trimmed = trim(*resolve_ip);
  if (trimmed.empty()) {
    return std::optional<std::string>();
  }
  auto ip = parse_ip(trimmed);
  if (!ip) {
    return Err(fmt::format("connect_failed: invalid resolve_ip {}: {}", trimmed, ip.error()));
  }
  return std::optional<std::string>(std::move(ip).value());
}

std::string connect_to_entry(std::uint16_t port, std::string_view address) {
  // An empty host and port match any: one handle makes exactly one request (no redirects).
  if (address.find(':') != std::string_view::npos) {
    return fmt::format("::[{}]:{}", address, port);
  }
  return fmt::format("::{}:{}", address, port);
}

Result<std::vector<std::string>> header_lines(const TextMap& headers) {
  std::vector<std::string> lines;
  lines.reserve(headers.size() + 1);
  bool has_accept = false;
  for (const auto& [name, value] : headers) {
    if (!is_token(name)) {
      // Quoted with escapes: the name must not break the log line it ends up in.
      return Err(fmt::format("invalid HTTP header name {}",
                             Json(name).dump(-1, ' ', false, Json::error_handler_t::replace)));
    }
    if (!is_field_value(value)) {
      return Err(fmt::format("invalid HTTP header value for \"{}\"", name));
    }
    has_accept = has_accept || equals_ignoring_ascii_case(name, "Accept");
    // "Name;" is how an empty value is sent ("Name:" would remove the header instead).
    lines.push_back(value.empty() ? fmt::format("{};", name) : fmt::format("{}: {}", name, value));
  }
  if (!has_accept) {
    lines.emplace_back("Accept: */*");
  }
  return lines;
}

}  // namespace orvyn::passport_http
