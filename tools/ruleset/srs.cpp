#include "srs.h"

#include <zlib.h>

#include <cstring>

#include "bytes.h"

namespace orvyn::ruleset {

namespace {

constexpr std::string_view kMagic = "SRS";
constexpr size_t kMaxPayload = 256u << 20;  // refuse decompression bombs
constexpr int kMaxDepth = 32;

enum Item : uint8_t {
  kQueryType = 0,
  kNetwork = 1,
  kDomain = 2,
  kDomainKeyword = 3,
  kDomainRegex = 4,
  kSourceIpCidr = 5,
  kIpCidr = 6,
  kSourcePort = 7,
  kSourcePortRange = 8,
  kPort = 9,
  kPortRange = 10,
  kProcessName = 11,
  kProcessPath = 12,
  kPackageName = 13,
  kWifiSsid = 14,
  kWifiBssid = 15,
  kAdGuardDomain = 16,
  kProcessPathRegex = 17,
  kNetworkType = 18,
  kNetworkIsExpensive = 19,
  kNetworkIsConstrained = 20,
  kNetworkInterfaceAddress = 21,
  kDefaultInterfaceAddress = 22,
  kFinal = 0xff,
};

// ---- writing ----

void write_strings(ByteWriter& w, uint8_t item, const std::vector<std::string>& list) {
  if (list.empty())
    return;
  w.byte(item);
  w.uvarint(list.size());
  for (const auto& s : list)
    w.str(s);
}

void write_ports(ByteWriter& w, uint8_t item, const std::vector<uint16_t>& list) {
  if (list.empty())
    return;
  w.byte(item);
  w.uvarint(list.size());
  for (auto p : list)
    w.u16be(p);
}

void write_ip_set(ByteWriter& w, uint8_t item, const IpSet& set) {
  if (set.empty())
    return;
  w.byte(item);
  w.byte(1);
  w.u64be(set.ranges().size());
  for (const auto& r : set.ranges()) {
    w.str(std::string_view(reinterpret_cast<const char*>(r.from.b.data()), r.from.len));
    w.str(std::string_view(reinterpret_cast<const char*>(r.to.b.data()), r.to.len));
  }
}

void write_prefix(ByteWriter& w, const IpPrefix& p) {
  w.str(std::string_view(reinterpret_cast<const char*>(p.addr.b.data()), p.addr.len));
  w.byte(static_cast<uint8_t>(p.bits));
}

Status write_rule(ByteWriter& w, const Rule& rule, int version);

Status write_default(ByteWriter& w, const DefaultRule& r, int version) {
  bool v3_items = !r.network_type.empty() || r.network_is_expensive || r.network_is_constrained;
  if (v3_items && version < 3)
    return Err("network_type rules need rule-set version 3");
  bool v4_items = !r.network_interface_address.empty() || !r.default_interface_address.empty();
  if (v4_items && version < 4)
    return Err("interface address rules need rule-set version 4");
  w.byte(0);
  write_ports(w, kQueryType, r.query_type);
  write_strings(w, kNetwork, r.network);
  if (!r.domains.domain.empty() || !r.domains.domain_suffix.empty()) {
    w.byte(kDomain);
    write_domain_trie(w, r.domains, version);
  }
  write_strings(w, kDomainKeyword, r.domain_keyword);
  write_strings(w, kDomainRegex, r.domain_regex);
  write_ip_set(w, kSourceIpCidr, r.source_ip_cidr);
  write_ip_set(w, kIpCidr, r.ip_cidr);
  write_ports(w, kSourcePort, r.source_port);
  write_strings(w, kSourcePortRange, r.source_port_range);
  write_ports(w, kPort, r.port);
  write_strings(w, kPortRange, r.port_range);
  write_strings(w, kProcessName, r.process_name);
  write_strings(w, kProcessPath, r.process_path);
  write_strings(w, kProcessPathRegex, r.process_path_regex);
  write_strings(w, kPackageName, r.package_name);
  if (!r.network_type.empty()) {
    w.byte(kNetworkType);
    w.uvarint(r.network_type.size());
    for (auto t : r.network_type)
      w.byte(t);
  }
  if (r.network_is_expensive)
    w.byte(kNetworkIsExpensive);
  if (r.network_is_constrained)
    w.byte(kNetworkIsConstrained);
  if (!r.network_interface_address.empty()) {
    w.byte(kNetworkInterfaceAddress);
    w.uvarint(r.network_interface_address.size());
    for (const auto& entry : r.network_interface_address) {
      w.byte(entry.interface_type);
      w.uvarint(entry.prefixes.size());
      for (const auto& p : entry.prefixes)
        write_prefix(w, p);
    }
  }
  if (!r.default_interface_address.empty()) {
    w.byte(kDefaultInterfaceAddress);
    w.uvarint(r.default_interface_address.size());
    for (const auto& p : r.default_interface_address)
      write_prefix(w, p);
  }
  write_strings(w, kWifiSsid, r.wifi_ssid);
  write_strings(w, kWifiBssid, r.wifi_bssid);
  w.byte(kFinal);
  w.byte(r.invert ? 1 : 0);
  return Ok();
}

Status write_rule(ByteWriter& w, const Rule& rule, int version) {
  if (const auto* d = std::get_if<DefaultRule>(&rule.body))
    return write_default(w, *d, version);
  const auto& l = std::get<LogicalRule>(rule.body);
  w.byte(1);
  w.byte(l.mode_or ? 1 : 0);
  w.uvarint(l.rules.size());
  for (const auto& sub : l.rules) {
    if (auto st = write_rule(w, sub, version); !st)
      return st;
  }
  w.byte(l.invert ? 1 : 0);
  return Ok();
}

// ---- reading ----

// `var` names a new variable, so it cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TRY_ASSIGN(var, expr)               \
  auto var##_r = (expr);                    \
  if (!var##_r)                             \
    return std::move(var##_r).take_error(); \
  auto var = std::move(*var##_r)
// NOLINTEND(bugprone-macro-parentheses)

Result<std::vector<std::string>> read_strings(ByteReader& r) {
  TRY_ASSIGN(n, r.uvarint());
  if (n > r.remaining())
    return Err("string list is longer than the data");
  std::vector<std::string> out;
  out.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    TRY_ASSIGN(s, r.str());
    out.emplace_back(s);
  }
  return out;
}

Result<std::vector<uint16_t>> read_ports(ByteReader& r) {
  TRY_ASSIGN(n, r.uvarint());
  if (n > r.remaining() / 2)
    return Err("port list is longer than the data");
  std::vector<uint16_t> out;
  out.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    TRY_ASSIGN(p, r.u16be());
    out.push_back(p);
  }
  return out;
}

Result<IpAddr> read_addr(ByteReader& r) {
  TRY_ASSIGN(bytes, r.str());
  if (bytes.size() != 4 && bytes.size() != 16)
    return Err("invalid IP address length in rule set");
  IpAddr a;
  a.len = static_cast<uint8_t>(bytes.size());
  std::memcpy(a.b.data(), bytes.data(), bytes.size());
  return a;
}

Result<IpSet> read_ip_set(ByteReader& r) {
  TRY_ASSIGN(version, r.byte());
  if (version != 1)
    return Err("unsupported IP set version: " + std::to_string(version));
  TRY_ASSIGN(n, r.u64be());
  if (n > r.remaining() / 10)
    return Err("IP set is longer than the data");
  std::vector<IpRange> ranges;
  ranges.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    TRY_ASSIGN(from, read_addr(r));
    TRY_ASSIGN(to, read_addr(r));
    if (from.len != to.len || to < from)
      return Err("invalid IP range in rule set");
    ranges.push_back({from, to});
  }
  return IpSet(std::move(ranges));
}

Result<IpPrefix> read_prefix(ByteReader& r) {
  TRY_ASSIGN(addr, read_addr(r));
  TRY_ASSIGN(bits, r.byte());
  if (bits > addr.bits())
    return Err("invalid prefix length in rule set");
  return IpPrefix{addr, bits};
}

Result<Rule> read_rule(ByteReader& r, int version, int depth);

Result<DefaultRule> read_default(ByteReader& r, int version) {
  DefaultRule rule;
  while (true) {
    TRY_ASSIGN(item, r.byte());
    switch (item) {
      case kQueryType: {
        TRY_ASSIGN(v, read_ports(r));
        rule.query_type = std::move(v);
        break;
      }
      case kNetwork: {
        TRY_ASSIGN(v, read_strings(r));
        rule.network = std::move(v);
        break;
      }
      case kDomain: {
        TRY_ASSIGN(v, read_domain_trie(r));
        rule.domains = std::move(v);
        break;
      }
      case kDomainKeyword:
      case kDomainRegex:
      case kSourcePortRange:
      case kPortRange:
      case kProcessName:
      case kProcessPath:
      case kProcessPathRegex:
      case kPackageName:
      case kWifiSsid:
      case kWifiBssid: {
        TRY_ASSIGN(v, read_strings(r));
        auto& target = item == kDomainKeyword      ? rule.domain_keyword
                       : item == kDomainRegex      ? rule.domain_regex
                       : item == kSourcePortRange  ? rule.source_port_range
                       : item == kPortRange        ? rule.port_range
                       : item == kProcessName      ? rule.process_name
                       : item == kProcessPath      ? rule.process_path
                       : item == kProcessPathRegex ? rule.process_path_regex
                       : item == kPackageName      ? rule.package_name
                       : item == kWifiSsid         ? rule.wifi_ssid
                                                   : rule.wifi_bssid;
        target = std::move(v);
        break;
      }
      case kSourceIpCidr:
      case kIpCidr: {
        TRY_ASSIGN(v, read_ip_set(r));
        (item == kIpCidr ? rule.ip_cidr : rule.source_ip_cidr) = std::move(v);
        break;
      }
      case kSourcePort:
      case kPort: {
        TRY_ASSIGN(v, read_ports(r));
        (item == kPort ? rule.port : rule.source_port) = std::move(v);
        break;
      }
      case kNetworkType: {
        if (version < 3)
          return Err("network_type item in a rule set older than version 3");
        TRY_ASSIGN(n, r.uvarint());
        TRY_ASSIGN(bytes, r.bytes(n));
        rule.network_type.assign(bytes.begin(), bytes.end());
        break;
      }
      case kNetworkIsExpensive:
        rule.network_is_expensive = true;
        break;
      case kNetworkIsConstrained:
        rule.network_is_constrained = true;
        break;
      case kNetworkInterfaceAddress: {
        TRY_ASSIGN(n, r.uvarint());
        if (n > r.remaining())
          return Err("interface address list is longer than the data");
        for (uint64_t i = 0; i < n; ++i) {
          InterfaceAddresses entry;
          TRY_ASSIGN(type, r.byte());
          entry.interface_type = type;
          TRY_ASSIGN(m, r.uvarint());
          if (m > r.remaining())
            return Err("interface address list is longer than the data");
          for (uint64_t j = 0; j < m; ++j) {
            TRY_ASSIGN(p, read_prefix(r));
            entry.prefixes.push_back(p);
          }
          rule.network_interface_address.push_back(std::move(entry));
        }
        break;
      }
      case kDefaultInterfaceAddress: {
        TRY_ASSIGN(m, r.uvarint());
        if (m > r.remaining())
          return Err("interface address list is longer than the data");
        for (uint64_t j = 0; j < m; ++j) {
          TRY_ASSIGN(p, read_prefix(r));
          rule.default_interface_address.push_back(p);
        }
        break;
      }
      case kAdGuardDomain:
        return Err("adguard_domain rules are not supported");
      case kFinal: {
        TRY_ASSIGN(invert, r.byte());
        rule.invert = invert != 0;
        return rule;
      }
      default:
        return Err("unknown rule item type: " + std::to_string(item));
    }
  }
}

Result<Rule> read_rule(ByteReader& r, int version, int depth) {
  if (depth > kMaxDepth)
    return Err("rule set nests logical rules too deeply");
  TRY_ASSIGN(kind, r.byte());
  if (kind == 0) {
    TRY_ASSIGN(d, read_default(r, version));
    return Rule{std::move(d)};
  }
  if (kind != 1)
    return Err("unknown rule type: " + std::to_string(kind));
  LogicalRule l;
  TRY_ASSIGN(mode, r.byte());
  if (mode > 1)
    return Err("unknown logical mode: " + std::to_string(mode));
  l.mode_or = mode == 1;
  TRY_ASSIGN(n, r.uvarint());
  if (n > r.remaining())
    return Err("logical rule is longer than the data");
  for (uint64_t i = 0; i < n; ++i) {
    TRY_ASSIGN(sub, read_rule(r, version, depth + 1));
    l.rules.push_back(std::move(sub));
  }
  TRY_ASSIGN(invert, r.byte());
  l.invert = invert != 0;
  return Rule{std::move(l)};
}

Result<std::string> deflate_best(const std::string& in) {
  uLongf bound = compressBound(in.size());
  std::string out(bound, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
                reinterpret_cast<const Bytef*>(in.data()), in.size(), Z_BEST_COMPRESSION) != Z_OK) {
    return Err("zlib compression failed");
  }
  out.resize(bound);
  return out;
}

Result<std::string> inflate_all(std::string_view in) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK)
    return Err("zlib initialisation failed");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[65536];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      return Err(std::string("invalid compressed rule-set data: ") +
                 (zs.msg ? zs.msg : "zlib error"));
    }
    out.append(buf, sizeof buf - zs.avail_out);
    if (out.size() > kMaxPayload) {
      inflateEnd(&zs);
      return Err("rule-set data is too large");
    }
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      return Err("invalid compressed rule-set data: unexpected end");
    }
  }
  inflateEnd(&zs);
  return out;
}

Result<int> check_header(std::string_view file) {
  if (file.size() < 4 || file.substr(0, 3) != kMagic) {
    return Err("invalid sing-box rule-set file");
  }
  int version = static_cast<uint8_t>(file[3]);
  if (version > kMaxVersion)
    return Err("unsupported version: " + std::to_string(version));
  return version;
}

}  // namespace

Result<std::string> encode_payload(const RuleSet& set) {
  if (set.version < 1 || set.version > kMaxVersion) {
    return Err("unsupported version: " + std::to_string(set.version));
  }
  ByteWriter w;
  w.uvarint(set.rules.size());
  for (const auto& rule : set.rules) {
    if (auto st = write_rule(w, rule, set.version); !st)
      return std::move(st).take_error();
  }
  return w.take();
}

Result<std::string> encode(const RuleSet& set) {
  auto payload = encode_payload(set);
  if (!payload)
    return payload;
  auto compressed = deflate_best(*payload);
  if (!compressed)
    return compressed;
  std::string out(kMagic);
  out.push_back(static_cast<char>(set.version));
  out += *compressed;
  return out;
}

Result<std::string> payload_of(std::string_view file) {
  auto version = check_header(file);
  if (!version)
    return std::move(version).take_error();
  return inflate_all(file.substr(4));
}

Result<RuleSet> decode(std::string_view file) {
  TRY_ASSIGN(version, check_header(file));
  TRY_ASSIGN(payload, inflate_all(file.substr(4)));
  ByteReader r(payload);
  RuleSet set;
  set.version = version;
  TRY_ASSIGN(count, r.uvarint());
  if (count > r.remaining())
    return Err("rule count is larger than the data");
  for (uint64_t i = 0; i < count; ++i) {
    TRY_ASSIGN(rule, read_rule(r, version, 0));
    set.rules.push_back(std::move(rule));
  }
  return set;
}

}  // namespace orvyn::ruleset
