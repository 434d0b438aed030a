// The engine's binary rule-set file (".srs"): the rule model, and reading and
// writing whole files (magic "SRS", a version byte, then one zlib stream).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "domain_trie.h"
#include "ip_set.h"
#include "lib/result.h"

namespace orvyn::ruleset {

/// Highest format version this reader understands.
constexpr int kMaxVersion = 4;

/// An interface address item (format version 4).
struct InterfaceAddresses {
  uint8_t interface_type = 0;
  std::vector<IpPrefix> prefixes;
  friend bool operator==(const InterfaceAddresses&, const InterfaceAddresses&) = default;
};

/// A rule with matchers; an absent matcher is an empty list.
struct DefaultRule {
  std::vector<uint16_t> query_type;
  std::vector<std::string> network;
  DomainLists domains;
  std::vector<std::string> domain_keyword;
  std::vector<std::string> domain_regex;
  IpSet source_ip_cidr;
  IpSet ip_cidr;
  std::vector<uint16_t> source_port;
  std::vector<std::string> source_port_range;
  std::vector<uint16_t> port;
  std::vector<std::string> port_range;
  std::vector<std::string> process_name;
  std::vector<std::string> process_path;
  std::vector<std::string> process_path_regex;
  std::vector<std::string> package_name;
  std::vector<uint8_t> network_type;
  bool network_is_expensive = false;
  bool network_is_constrained = false;
  std::vector<InterfaceAddresses> network_interface_address;
  std::vector<IpPrefix> default_interface_address;
  std::vector<std::string> wifi_ssid;
  std::vector<std::string> wifi_bssid;
  bool invert = false;
};

struct Rule;

/// Sub-rules joined by "and" or "or".
struct LogicalRule {
  bool mode_or = false;
  std::vector<Rule> rules;
  bool invert = false;
};

struct Rule {
  std::variant<DefaultRule, LogicalRule> body;
};

struct RuleSet {
  int version = 1;
  std::vector<Rule> rules;
};

/// Encodes a rule set; fails when a rule uses an item its version lacks.
Result<std::string> encode(const RuleSet& set);
/// Decodes a whole file; malformed input gives an error text, never a crash.
Result<RuleSet> decode(std::string_view file);

/// The decompressed payload of a file (rule count and rules), for checks.
Result<std::string> payload_of(std::string_view file);
/// The payload of a rule set (what `encode` compresses).
Result<std::string> encode_payload(const RuleSet& set);

}  // namespace orvyn::ruleset
