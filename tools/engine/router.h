// Route rules: matchers, logical rules, rule sets and rule actions, evaluated
// against a connection's metadata in configuration order.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <unordered_set>
#include <vector>

#include "ip_set.h"
#include "options.h"
#include "result.h"
#include "srs.h"

namespace sbsub {

/// What is known about a connection when it is routed.
struct Metadata {
  std::string inbound;
  std::string network = "tcp";
  std::string domain;                          // empty for an IP destination
  std::optional<boost::asio::ip::address> ip;  // set for an IP destination
  uint16_t port = 0;
};

/// Domain, address and port items of one rule (also one rule-set rule).
struct ItemMatcher {
  std::unordered_set<std::string> domain;
  std::unordered_set<std::string> suffix_root;    // "x": x and *.x
  std::unordered_set<std::string> suffix_strict;  // ".x": *.x only
  std::vector<std::string> keyword;
  std::vector<std::regex> regex;
  orvyn::ruleset::IpSet ip_cidr;
  std::optional<bool> ip_is_private;
  bool has_domain_items = false;
  bool has_address_items = false;
  std::vector<uint16_t> port;
  std::vector<std::pair<uint16_t, uint16_t>> port_range;

  /// Destination-address items, OR-ed (true when there are none).
  [[nodiscard]] bool match_address(const Metadata& m) const;
  /// Port items, OR-ed (true when there are none).
  [[nodiscard]] bool match_port(const Metadata& m) const;
};

/// A rule-set loaded from a file or written inline.
class RuleSet {
 public:
  struct Rule {
    bool logical = false;
    bool mode_or = false;
    bool invert = false;
    std::vector<Rule> subs;
    ItemMatcher items;
    std::vector<std::string> network;
  };

  static Result<RuleSet> from_file_data(std::string_view data);
  static Result<RuleSet> from_source(const json& rules);
  static Result<RuleSet> from_rules(const std::vector<orvyn::ruleset::Rule>& rules);
  [[nodiscard]] bool match(const Metadata& m) const;

 private:
  std::vector<Rule> rules_;
};

enum class ActionKind { kRoute, kReject, kHijackDns, kSniff, kResolve, kRouteOptions, kDirect };

struct Action {
  ActionKind kind = ActionKind::kRoute;
  std::string outbound;
};

/// The route's rules, ready to match.
class Router {
 public:
  struct Rule {
    bool logical = false;
    bool mode_or = false;
    bool invert = false;
    std::vector<Rule> subs;
    ItemMatcher items;
    std::vector<std::string> inbound;
    std::vector<std::string> network;
    int ip_version = 0;
    std::string clash_mode;
    std::vector<const RuleSet*> rule_sets;
    bool unsupported = false;  // uses items this engine cannot evaluate: never matches
    Action action;
  };

  /// Compiles the rules; rule sets are looked up by tag (an unknown tag is the
  /// engine's start error).
  static Result<Router> build(const json& rules, const std::map<std::string, RuleSet>& sets);

  /// The first matching rule's final action; `route_final` when none.
  /// `mode` is the current Clash mode, or null without a Clash API.
  [[nodiscard]] Action route(const Metadata& m, const std::string* mode,
                             const std::string& route_final) const;

 private:
  std::vector<Rule> rules_;
};

/// Case-insensitive comparison as the engine uses for Clash modes.
bool equal_fold(const std::string& a, const std::string& b);

}  // namespace sbsub
