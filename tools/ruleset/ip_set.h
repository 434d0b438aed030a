// IP addresses, inclusive ranges and CIDR prefixes as the binary rule-set
// format stores them: a sorted, merged list of ranges, IPv4 before IPv6.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace orvyn::ruleset {

/// An IPv4 (4 bytes) or IPv6 (16 bytes) address; bytes past `len` are zero.
struct IpAddr {
  uint8_t len = 4;
  std::array<uint8_t, 16> b{};

  friend bool operator==(const IpAddr&, const IpAddr&) = default;
  friend auto operator<=>(const IpAddr& x, const IpAddr& y) {
    if (x.len != y.len)
      return x.len <=> y.len;  // IPv4 sorts first
    return x.b <=> y.b;
  }
  [[nodiscard]] int bits() const { return len * 8; }
};

/// An inclusive range of addresses of one family.
struct IpRange {
  IpAddr from;
  IpAddr to;
  friend bool operator==(const IpRange&, const IpRange&) = default;
};

/// A prefix such as 10.0.0.0/8.
struct IpPrefix {
  IpAddr addr;
  int bits = 0;
  friend bool operator==(const IpPrefix&, const IpPrefix&) = default;
};

/// Parses a bare IPv4/IPv6 literal (an IPv4-mapped IPv6 literal stays IPv6).
Result<IpAddr> parse_ip(std::string_view text);
/// Parses "addr/bits" or a bare address (a full-length prefix).
Result<IpPrefix> parse_prefix(std::string_view text);
/// Formats an address the usual way (IPv6 compressed).
std::string format_ip(const IpAddr& a);
std::string format_prefix(const IpPrefix& p);

/// The inclusive range covered by a prefix (host bits ignored).
IpRange prefix_range(const IpPrefix& p);
/// The minimal list of prefixes that exactly covers a range.
std::vector<IpPrefix> range_prefixes(const IpRange& r);

/// Sorts ranges (IPv4 first), merges overlapping and adjacent ones.
std::vector<IpRange> normalize_ranges(std::vector<IpRange> ranges);

/// A normalized set of ranges with a binary-search lookup.
class IpSet {
 public:
  IpSet() = default;
  explicit IpSet(std::vector<IpRange> ranges) : ranges_(normalize_ranges(std::move(ranges))) {}
  static IpSet from_prefixes(const std::vector<IpPrefix>& prefixes);

  [[nodiscard]] bool contains(const IpAddr& a) const;
  [[nodiscard]] const std::vector<IpRange>& ranges() const { return ranges_; }
  [[nodiscard]] std::vector<IpPrefix> prefixes() const;
  [[nodiscard]] bool empty() const { return ranges_.empty(); }

 private:
  std::vector<IpRange> ranges_;
};

}  // namespace orvyn::ruleset
