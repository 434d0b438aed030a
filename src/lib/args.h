// Decoding of command arguments from the JSON object a call carries.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "lib/result.h"

namespace orvyn {

using Json = nlohmann::ordered_json;

namespace detail {

std::string json_kind(const Json& v);
/// The text in double quotes, with quotes, backslashes and control characters escaped (a NUL
/// shows as \0).
std::string quote_text(std::string_view text);
std::string describe_value(const Json& v);

template <class T>
Result<T> decode(const Json& v);

template <>
inline Result<bool> decode<bool>(const Json& v) {
  if (v.is_boolean()) {
    return v.get<bool>();
  }
  return Err(fmt::format("invalid type: {}, expected a boolean", describe_value(v)));
}

template <>
inline Result<std::string> decode<std::string>(const Json& v) {
  if (v.is_string()) {
    return v.get<std::string>();
  }
  return Err(fmt::format("invalid type: {}, expected a string", describe_value(v)));
}

}  // namespace detail

/// Text that is handed to the system as a C string (a host name, an address, a URL, a tool's
/// argument): a NUL byte would cut it short there without a word, so it is refused instead.
struct SystemText {
  std::string text;
};

namespace detail {

template <>
inline Result<SystemText> decode<SystemText>(const Json& v) {
  auto s = decode<std::string>(v);
  if (!s) {
    return std::move(s).take_error();
  }
  if (s->find('\0') != std::string::npos) {
    return Err(
        fmt::format("invalid value: {}, expected a string without NUL bytes", describe_value(v)));
  }
  return SystemText{std::move(s).value()};
}

template <class T>
requires std::is_integral_v<T> &&
    (!std::is_same_v<T, bool>)Result<T> decode_integer(const Json& v, std::string_view type) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return Err(fmt::format("invalid value: integer `{}`, expected {}", u, type));
    }
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (i > 0 && static_cast<std::uint64_t>(i) >
                      static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
      return Err(fmt::format("invalid value: integer `{}`, expected {}", i, type));
    }
    return static_cast<T>(i);
  }
  return Err(fmt::format("invalid type: {}, expected {}", describe_value(v), type));
}

template <>
inline Result<std::uint16_t> decode<std::uint16_t>(const Json& v) {
  return decode_integer<std::uint16_t>(v, "u16");
}
template <>
inline Result<std::uint32_t> decode<std::uint32_t>(const Json& v) {
  return decode_integer<std::uint32_t>(v, "u32");
}
template <>
inline Result<std::uint64_t> decode<std::uint64_t>(const Json& v) {
  return decode_integer<std::uint64_t>(v, "u64");
}
template <>
inline Result<std::int64_t> decode<std::int64_t>(const Json& v) {
  return decode_integer<std::int64_t>(v, "i64");
}

template <>
inline Result<Json> decode<Json>(const Json& v) {
  return v;
}

/// An object of text to text, in the order the caller sent it.
using TextMap = std::vector<std::pair<std::string, std::string>>;

template <>
inline Result<TextMap> decode<TextMap>(const Json& v) {
  if (!v.is_object()) {
    return Err(fmt::format("invalid type: {}, expected a map", describe_value(v)));
  }
  TextMap out;
  for (const auto& [k, item] : v.items()) {
    if (!item.is_string()) {
      return Err(fmt::format("invalid type: {}, expected a string", describe_value(item)));
    }
    out.emplace_back(k, item.get<std::string>());
  }
  return out;
}

}  // namespace detail

using TextMap = detail::TextMap;

/// The arguments of one call, with the command's name for the error texts.
class Args {
 public:
  Args(std::string_view command, const Json& args) : command_(command), args_(args) {}

  /// A required key: "command {} missing required key {}" when absent, and
  /// "invalid args `{key}` for command `{command}`: {decoding error}" for a wrong type (null
  /// included: a key that is there with the wrong value is not missing).
  template <class T>
  Result<T> required(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) {
      return Err(fmt::format("command {} missing required key {}", command_, key));
    }
    return wrap<T>(key, *v);
  }

  /// An optional key: absent or null gives nullopt.
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr || v->is_null()) {
      return std::optional<T>();
    }
    auto r = wrap<T>(key, *v);
    if (!r) {
      return std::move(r).take_error();
    }
    return std::optional<T>(std::move(r).value());
  }

 private:
  [[nodiscard]] const Json* find(std::string_view key) const {
    if (!args_.is_object()) {
      return nullptr;
    }
    auto it = args_.find(std::string(key));
    return it == args_.end() ? nullptr : &*it;
  }

  template <class T>
  Result<T> wrap(std::string_view key, const Json& v) const {
    auto r = detail::decode<T>(v);
    if (!r) {
      return Err(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, r.error()));
    }
    return r;
  }

  std::string_view command_;
  const Json& args_;
};

}  // namespace orvyn
