#include "geoip_import.h"

#include <charconv>

namespace orvyn::ruleset {

namespace {

Result<IpAddr> parse_endpoint(std::string_view text) {
  if (text.find(':') != std::string_view::npos)
    return parse_ip(text);
  uint32_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || ptr != text.data() + text.size()) {
    return Err("invalid address: " + std::string(text));
  }
  IpAddr a;
  a.len = 4;
  for (int i = 0; i < 4; ++i)
    a.b[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  return a;
}

}  // namespace

Result<std::vector<IpRange>> read_tor_geoip(std::istream& in, const std::string& country) {
  std::vector<IpRange> out;
  std::string line;
  size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty() || line.front() == '#')
      continue;
    auto c1 = line.find(',');
    auto c2 = c1 == std::string::npos ? c1 : line.find(',', c1 + 1);
    if (c2 == std::string::npos)
      return Err("line " + std::to_string(number) + ": malformed");
    if (line.substr(c2 + 1) != country)
      continue;
    auto from = parse_endpoint(std::string_view(line).substr(0, c1));
    auto to = parse_endpoint(std::string_view(line).substr(c1 + 1, c2 - c1 - 1));
    if (!from || !to || from->len != to->len || *to < *from) {
      return Err("line " + std::to_string(number) + ": invalid range");
    }
    out.push_back({*from, *to});
  }
  return out;
}

}  // namespace orvyn::ruleset
