#include "ip_set.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace orvyn::ruleset {

namespace {

bool bit_at(const IpAddr& a, int i) {
  return (a.b[i / 8] >> (7 - i % 8)) & 1;
}

void set_bit(IpAddr& a, int i, bool v) {
  auto mask = static_cast<uint8_t>(1u << (7 - i % 8));
  if (v) {
    a.b[i / 8] |= mask;
  } else {
    a.b[i / 8] &= static_cast<uint8_t>(~mask);
  }
}

// a + 1; false on overflow.
bool increment(IpAddr& a) {
  for (int i = a.len - 1; i >= 0; --i) {
    if (++a.b[i] != 0)
      return true;
  }
  return false;
}

bool is_max(const IpAddr& a) {
  return std::all_of(a.b.begin(), a.b.begin() + a.len, [](uint8_t x) { return x == 0xff; });
}

// Number of trailing zero bits of `a` (limited to its width).
int trailing_zero_bits(const IpAddr& a) {
  int n = 0;
  for (int i = a.bits() - 1; i >= 0 && !bit_at(a, i); --i)
    ++n;
  return n;
}

// The last address of the block of size 2^host_bits starting at a.
IpAddr block_end(IpAddr a, int host_bits) {
  for (int i = a.bits() - host_bits; i < a.bits(); ++i)
    set_bit(a, i, true);
  return a;
}

}  // namespace

Result<IpAddr> parse_ip(std::string_view text) {
  std::string s(text);
  IpAddr a;
  if (s.find(':') == std::string::npos) {
    in_addr v4{};
    if (inet_pton(AF_INET, s.c_str(), &v4) != 1)
      return Err("invalid IP address: " + s);
    a.len = 4;
    std::memcpy(a.b.data(), &v4, 4);
    return a;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) != 1)
    return Err("invalid IP address: " + s);
  a.len = 16;
  std::memcpy(a.b.data(), &v6, 16);
  return a;
}

Result<IpPrefix> parse_prefix(std::string_view text) {
  auto slash = text.find('/');
  auto addr = parse_ip(text.substr(0, slash));
  if (!addr)
    return Err("invalid prefix: " + std::string(text));
  IpPrefix p{*addr, addr->bits()};
  if (slash != std::string_view::npos) {
    auto bits_text = text.substr(slash + 1);
    int bits = -1;
    auto [ptr, ec] = std::from_chars(bits_text.data(), bits_text.data() + bits_text.size(), bits);
    if (ec != std::errc{} || ptr != bits_text.data() + bits_text.size() || bits < 0 ||
        bits > addr->bits()) {
      return Err("invalid prefix: " + std::string(text));
    }
    p.bits = bits;
  }
  return p;
}

std::string format_ip(const IpAddr& a) {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(a.len == 4 ? AF_INET : AF_INET6, a.b.data(), buf, sizeof buf);
  return buf;
}

std::string format_prefix(const IpPrefix& p) {
  return format_ip(p.addr) + "/" + std::to_string(p.bits);
}

IpRange prefix_range(const IpPrefix& p) {
  IpRange r{p.addr, p.addr};
  for (int i = p.bits; i < p.addr.bits(); ++i) {
    set_bit(r.from, i, false);
    set_bit(r.to, i, true);
  }
  return r;
}

std::vector<IpPrefix> range_prefixes(const IpRange& r) {
  std::vector<IpPrefix> out;
  IpAddr cur = r.from;
  while (true) {
    // Largest aligned block starting at cur that stays within the range.
    int host = std::min(trailing_zero_bits(cur), cur.bits());
    while (host > 0 && block_end(cur, host) > r.to)
      --host;
    out.push_back({cur, cur.bits() - host});
    IpAddr end = block_end(cur, host);
    if (end == r.to || is_max(end))
      break;
    cur = end;
    increment(cur);
  }
  return out;
}

std::vector<IpRange> normalize_ranges(std::vector<IpRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const IpRange& x, const IpRange& y) { return x.from < y.from; });
  std::vector<IpRange> out;
  for (auto& r : ranges) {
    if (!out.empty() && out.back().to.len == r.from.len) {
      IpAddr next = out.back().to;
      bool has_next = increment(next);
      if (r.from <= out.back().to || (has_next && next == r.from)) {
        if (r.to > out.back().to)
          out.back().to = r.to;
        continue;
      }
    }
    out.push_back(r);
  }
  return out;
}

IpSet IpSet::from_prefixes(const std::vector<IpPrefix>& prefixes) {
  std::vector<IpRange> ranges;
  ranges.reserve(prefixes.size());
  for (const auto& p : prefixes)
    ranges.push_back(prefix_range(p));
  return IpSet(std::move(ranges));
}

bool IpSet::contains(const IpAddr& a) const {
  // First range whose start is above a; the one before it may hold a.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), a,
                             [](const IpAddr& x, const IpRange& r) { return x < r.from; });
  if (it == ranges_.begin())
    return false;
  --it;
  return it->from.len == a.len && a <= it->to;
}

std::vector<IpPrefix> IpSet::prefixes() const {
  std::vector<IpPrefix> out;
  for (const auto& r : ranges_) {
    auto ps = range_prefixes(r);
    out.insert(out.end(), ps.begin(), ps.end());
  }
  return out;
}

}  // namespace orvyn::ruleset
