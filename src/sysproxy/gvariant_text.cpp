#include "sysproxy/gvariant_text.h"

#include <fmt/core.h>

#include "lib/text.h"

namespace orvyn::sysproxy {
namespace {

std::optional<char32_t> hex_value(std::string_view digits) {
  char32_t v = 0;
  for (char c : digits) {
    int d = 0;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    v = v * 16 + static_cast<char32_t>(d);
  }
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
    return std::nullopt;
  }
  return v;
}

/// Reads one string literal at the start of text; advances text past it.
std::optional<std::string> take_string(std::string_view& text) {
  if (text.empty() || (text.front() != '\'' && text.front() != '"')) {
    return std::nullopt;
  }
  const char quote = text.front();
  std::string out;
  size_t i = 1;
  while (i < text.size()) {
    char c = text[i];
    if (c == quote) {
      text.remove_prefix(i + 1);
      return out;
    }
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) {
      return std::nullopt;
    }
    char e = text[i + 1];
    i += 2;
    switch (e) {
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case 'u':
      case 'U': {
        size_t n = e == 'u' ? 4 : 8;
        if (i + n > text.size()) {
          return std::nullopt;
        }
        auto cp = hex_value(text.substr(i, n));
        if (!cp) {
          return std::nullopt;
        }
        append_utf8(out, *cp);
        i += n;
        break;
      }
      default:
        out.push_back(e);
        break;  // \\, \', \" and any other character as itself
    }
  }
  return std::nullopt;  // no closing quote
}

}  // namespace

std::string gvariant_string(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '\'') {
      out.push_back('\\');
      out.push_back(c);
    } else if (u < 0x20 || u == 0x7F) {
      out += fmt::format("\\u{:04x}", u);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

std::string gvariant_string_array(std::span<const std::string_view> values) {
  if (values.empty()) {
    return "@as []";
  }
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) {
      out += ", ";
    }
    out += gvariant_string(values[i]);
  }
  out.push_back(']');
  return out;
}

std::optional<std::string> parse_gvariant_string(std::string_view text) {
  text = trim(text);
  auto value = take_string(text);
  if (!value || !text.empty()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::vector<std::string>> parse_gvariant_string_array(std::string_view text) {
  text = trim(text);
  if (text.starts_with("@as")) {
    text = trim(text.substr(3));
  }
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
    return std::nullopt;
  }
  text = trim(text.substr(1, text.size() - 2));
  std::vector<std::string> values;
  while (!text.empty()) {
    auto value = take_string(text);
    if (!value) {
      return std::nullopt;
    }
    values.push_back(std::move(*value));
    text = trim(text);
    if (text.empty()) {
      break;
    }
    if (text.front() != ',') {
      return std::nullopt;
    }
    text = trim(text.substr(1));
    if (text.empty()) {
      return std::nullopt;  // a trailing comma
    }
  }
  return values;
}

}  // namespace orvyn::sysproxy
