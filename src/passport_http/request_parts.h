// Checks of the caller's method, headers and pinned address, turned into the
// forms the transfer needs. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/args.h"
#include "lib/result.h"

namespace orvyn::passport_http {

/// True for an RFC 9110 token (method and header names).
bool is_token(std::string_view s);

/// The method as it goes on the wire: the standard names are recognised only in upper case; any
/// other token passes unchanged as an extension method ("get" stays "get"). Fails with the error
/// text that follows "invalid_method: ".
Result<std::string> parse_method(std::string_view method);

/// An IPv4 or IPv6 address in its canonical text form. Fails with the parser's message.
Result<std::string> parse_ip(std::string_view text);

/// The address to connect to: nullopt when `resolveIp` is absent or blank, else the canonical
/// address, or "connect_failed: invalid resolve_ip {trimmed}: {message}".
Result<std::optional<std::string>> parse_resolve_ip(const std::optional<std::string>& resolve_ip);

/// The override that sends the connection to the pinned address and port whatever the URL's host
/// looks like (letter case, a trailing dot, an IP literal), while TLS
/// server-name indication, certificate checks and the Host header keep the URL's host
/// ("::address:port", IPv6 in brackets).
std::string connect_to_entry(std::uint16_t port, std::string_view address);

/// The request's header lines in the caller's order, with "Accept: */*" when the caller gives no
/// Accept. Fails on a name that is not a token or a value with control characters (the value is
/// never part of the text: it may be a credential).
Result<std::vector<std::string>> header_lines(const TextMap& headers);

}  // namespace orvyn::passport_http
