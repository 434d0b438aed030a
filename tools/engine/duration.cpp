#include "duration.h"

#include <cctype>
#include <string>

namespace sbsub {

Result<std::chrono::nanoseconds> parse_duration(std::string_view text) {
  auto bad = [&] { return Err("time: invalid duration \"" + std::string(text) + "\""); };
  if (text == "0")
    return std::chrono::nanoseconds(0);
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty())
    return bad();
  long double total = 0;
  while (!s.empty()) {
    size_t i = 0;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.'))
      ++i;
    if (i == 0)
      return bad();
    long double value = 0;
    try {
      value = std::stold(std::string(s.substr(0, i)));
    } catch (...) {
      return bad();
    }
    s.remove_prefix(i);
    size_t j = 0;
    while (j < s.size() && !std::isdigit(static_cast<unsigned char>(s[j])) && s[j] != '.')
      ++j;
    std::string_view unit = s.substr(0, j);
    s.remove_prefix(j);
    long double scale = 0;
    if (unit == "ns")
      scale = 1;
    else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs")
      scale = 1e3;
    else if (unit == "ms")
      scale = 1e6;
    else if (unit == "s")
      scale = 1e9;
    else if (unit == "m")
      scale = 60e9;
    else if (unit == "h")
      scale = 3600e9;
    else if (unit == "d")
      scale = 86400e9;
    else if (unit.empty())
      return Err("time: missing unit in duration \"" + std::string(text) + "\"");
    else
      return Err("time: unknown unit \"" + std::string(unit) + "\" in duration \"" +
                 std::string(text) + "\"");
    total += value * scale;
  }
  auto ns = static_cast<int64_t>(total);
  return std::chrono::nanoseconds(negative ? -ns : ns);
}

}  // namespace sbsub
