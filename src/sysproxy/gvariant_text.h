// The GVariant text format as gsettings reads and prints values: string
// literals and arrays of strings. Values are passed to gsettings as proper
// literals, so no text of ours is ever read as something else.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvyn::sysproxy {

/// A string literal: single quotes, with backslash, quote and control characters escaped.
std::string gvariant_string(std::string_view value);

/// An array of strings ("@as []" when empty).
std::string gvariant_string_array(std::span<const std::string_view> values);

/// The value of a printed string literal (either quote character); nullopt when malformed.
std::optional<std::string> parse_gvariant_string(std::string_view text);

/// The values of a printed array of strings (with or without "@as"); nullopt when malformed.
std::optional<std::vector<std::string>> parse_gvariant_string_array(std::string_view text);

}  // namespace orvyn::sysproxy
