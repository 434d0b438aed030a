#include "router.h"

#include <algorithm>
#include <cctype>

#include "net_util.h"
#include "schema.h"
#include "source.h"

namespace sbsub {

namespace rs = orvyn::ruleset;

namespace {

std::string lower(std::string s) {
  for (auto& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> strings(const json& obj, std::string_view key) {
  return string_list(find_key(obj, key));
}

std::vector<uint16_t> ports(const json& obj, std::string_view key) {
  std::vector<uint16_t> out;
  const auto* v = find_key(obj, key);
  if (v == nullptr || v->is_null())
    return out;
  if (v->is_number())
    return {v->get<uint16_t>()};
  for (const auto& item : *v) {
    if (item.is_number())
      out.push_back(item.get<uint16_t>());
  }
  return out;
}

Result<std::pair<uint16_t, uint16_t>> parse_port_range(const std::string& text) {
  auto colon = text.find(':');
  if (colon == std::string::npos)
    return Err("invalid port range: " + text);
  auto part = [](const std::string& s, uint16_t fallback) -> std::optional<uint16_t> {
    if (s.empty())
      return fallback;
    try {
      size_t used = 0;
      auto v = std::stoul(s, &used);
      if (used != s.size() || v > 65535)
        return std::nullopt;
      return static_cast<uint16_t>(v);
    } catch (...) {
      return std::nullopt;
    }
  };
  auto from = part(text.substr(0, colon), 0);
  auto to = part(text.substr(colon + 1), 65535);
  if (!from || !to)
    return Err("invalid port range: " + text);
  return std::make_pair(*from, *to);
}

void add_domains(ItemMatcher& m, const std::vector<std::string>& exact,
                 const std::vector<std::string>& suffixes) {
  for (const auto& d : exact)
    m.domain.insert(lower(d));
  for (const auto& s : suffixes) {
    if (!s.empty() && s.front() == '.') {
      m.suffix_strict.insert(lower(s));
    } else {
      m.suffix_root.insert(lower(s));
    }
  }
  if (!exact.empty() || !suffixes.empty())
    m.has_domain_items = true;
}

void add_regexes(ItemMatcher& m, const std::vector<std::string>& patterns) {
  for (const auto& p : patterns) {
    try {
      m.regex.emplace_back(p, std::regex::ECMAScript | std::regex::optimize);
    } catch (const std::regex_error&) {
      // A pattern outside ECMAScript syntax cannot match here; it is skipped.
    }
    m.has_domain_items = true;
  }
}

RuleSet::Rule from_binary(const rs::Rule& rule) {
  RuleSet::Rule out;
  if (const auto* l = std::get_if<rs::LogicalRule>(&rule.body)) {
    out.logical = true;
    out.mode_or = l->mode_or;
    out.invert = l->invert;
    for (const auto& sub : l->rules)
      out.subs.push_back(from_binary(sub));
    return out;
  }
  const auto& d = std::get<rs::DefaultRule>(rule.body);
  out.invert = d.invert;
  out.network = d.network;
  add_domains(out.items, d.domains.domain, d.domains.domain_suffix);
  for (const auto& k : d.domain_keyword)
    out.items.keyword.push_back(lower(k));
  if (!d.domain_keyword.empty())
    out.items.has_domain_items = true;
  add_regexes(out.items, d.domain_regex);
  out.items.ip_cidr = d.ip_cidr;
  out.items.has_address_items = !d.ip_cidr.empty();
  out.items.port = d.port;
  for (const auto& r : d.port_range) {
    if (auto pr = parse_port_range(r))
      out.items.port_range.push_back(*pr);
  }
  return out;
}

bool match_set_rule(const RuleSet::Rule& r, const Metadata& m) {
  bool result = false;
  if (r.logical) {
    if (r.mode_or) {
      result = std::any_of(r.subs.begin(), r.subs.end(),
                           [&](const RuleSet::Rule& s) { return match_set_rule(s, m); });
    } else {
      result = std::all_of(r.subs.begin(), r.subs.end(),
                           [&](const RuleSet::Rule& s) { return match_set_rule(s, m); });
    }
  } else {
    result = r.items.match_address(m) && r.items.match_port(m) &&
             (r.network.empty() ||
              std::find(r.network.begin(), r.network.end(), m.network) != r.network.end());
  }
  return result != r.invert;
}

Result<Router::Rule> compile_rule(const json& raw, const std::map<std::string, RuleSet>& sets,
                                  bool top) {
  Router::Rule r;
  r.invert = find_key(raw, "invert") && find_key(raw, "invert")->is_boolean() &&
             find_key(raw, "invert")->get<bool>();
  if (top) {
    auto action = find_key(raw, "action") && find_key(raw, "action")->is_string()
                      ? find_key(raw, "action")->get<std::string>()
                      : std::string("route");
    static const std::map<std::string, ActionKind> kinds{
        {"", ActionKind::kRoute},
        {"route", ActionKind::kRoute},
        {"bypass", ActionKind::kRoute},
        {"reject", ActionKind::kReject},
        {"hijack-dns", ActionKind::kHijackDns},
        {"sniff", ActionKind::kSniff},
        {"resolve", ActionKind::kResolve},
        {"route-options", ActionKind::kRouteOptions},
        {"direct", ActionKind::kDirect}};
    r.action.kind = kinds.at(action);
    if (const auto* o = find_key(raw, "outbound"); o && o->is_string()) {
      r.action.outbound = o->get<std::string>();
    }
  }
  if (find_key(raw, "type") && *find_key(raw, "type") == "logical") {
    r.logical = true;
    r.mode_or = *find_key(raw, "mode") == "or";
    for (const auto& sub : *find_key(raw, "rules")) {
      auto s = compile_rule(sub, sets, false);
      if (!s)
        return s;
      r.subs.push_back(std::move(*s));
    }
    return r;
  }
  r.inbound = strings(raw, "inbound");
  r.network = strings(raw, "network");
  if (const auto* v = find_key(raw, "ip_version"); v && v->is_number())
    r.ip_version = v->get<int>();
  if (const auto* v = find_key(raw, "clash_mode"); v && v->is_string()) {
    r.clash_mode = v->get<std::string>();
  }
  add_domains(r.items, strings(raw, "domain"), strings(raw, "domain_suffix"));
  for (const auto& k : strings(raw, "domain_keyword"))
    r.items.keyword.push_back(lower(k));
  if (!strings(raw, "domain_keyword").empty())
    r.items.has_domain_items = true;
  add_regexes(r.items, strings(raw, "domain_regex"));
  std::vector<rs::IpPrefix> prefixes;
  for (const auto& c : strings(raw, "ip_cidr")) {
    auto p = rs::parse_prefix(c);
    if (!p)
      return Err("parse ip_cidr: " + p.error());
    prefixes.push_back(*p);
  }
  if (!prefixes.empty()) {
    r.items.ip_cidr = rs::IpSet::from_prefixes(prefixes);
    r.items.has_address_items = true;
  }
  if (const auto* v = find_key(raw, "ip_is_private"); v && v->is_boolean()) {
    r.items.ip_is_private = v->get<bool>();
    r.items.has_address_items = true;
  }
  r.items.port = ports(raw, "port");
  for (const auto& text : strings(raw, "port_range")) {
    auto pr = parse_port_range(text);
    if (!pr)
      return std::move(pr).take_error();
    r.items.port_range.push_back(*pr);
  }
  for (const auto& tag : strings(raw, "rule_set")) {
    auto it = sets.find(tag);
    if (it == sets.end())
      return Err("rule-set not found: " + tag);
    r.rule_sets.push_back(&it->second);
  }
  // Items that depend on the client machine or on sniffing never match here.
  for (const char* key : {"protocol",
                          "client",
                          "auth_user",
                          "source_ip_cidr",
                          "source_port",
                          "source_port_range",
                          "source_ip_is_private",
                          "process_name",
                          "process_path",
                          "process_path_regex",
                          "package_name",
                          "user",
                          "user_id",
                          "network_type",
                          "network_is_expensive",
                          "network_is_constrained",
                          "wifi_ssid",
                          "wifi_bssid",
                          "interface_address",
                          "network_interface_address",
                          "default_interface_address",
                          "preferred_by"}) {
    if (find_key(raw, key))
      r.unsupported = true;
  }
  return r;
}

bool match_rule(const Router::Rule& r, const Metadata& m, const std::string* mode) {
  bool result = false;
  if (r.logical) {
    auto sub = [&](const Router::Rule& s) { return match_rule(s, m, mode); };
    result = r.mode_or ? std::any_of(r.subs.begin(), r.subs.end(), sub)
                       : std::all_of(r.subs.begin(), r.subs.end(), sub);
    return result != r.invert;
  }
  auto contains = [](const std::vector<std::string>& list, const std::string& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
  };
  result = !r.unsupported && (r.inbound.empty() || contains(r.inbound, m.inbound)) &&
           (r.network.empty() || contains(r.network, m.network)) &&
           (r.ip_version == 0 ||
            (m.ip && ((r.ip_version == 4) ==
                      (m.ip->is_v4() || (m.ip->is_v6() && m.ip->to_v6().is_v4_mapped()))))) &&
           (r.clash_mode.empty() || (mode != nullptr && equal_fold(r.clash_mode, *mode))) &&
           r.items.match_address(m) && r.items.match_port(m) &&
           std::all_of(r.rule_sets.begin(), r.rule_sets.end(),
                       [&](const RuleSet* s) { return s->match(m); });
  return result != r.invert;
}

}  // namespace

bool equal_fold(const std::string& a, const std::string& b) {
  return lower(a) == lower(b);
}

bool ItemMatcher::match_address(const Metadata& m) const {
  if (!has_domain_items && !has_address_items)
    return true;
  if (!m.domain.empty() && has_domain_items) {
    std::string d = lower(m.domain);
    if (domain.count(d) || suffix_root.count(d))
      return true;
    for (size_t dot = d.find('.'); dot != std::string::npos; dot = d.find('.', dot + 1)) {
      if (suffix_strict.count(d.substr(dot)) || suffix_root.count(d.substr(dot + 1)))
        return true;
    }
    for (const auto& k : keyword) {
      if (d.find(k) != std::string::npos)
        return true;
    }
    for (const auto& re : regex) {
      if (std::regex_search(d, re))
        return true;
    }
  }
  if (m.ip && has_address_items) {
    auto ip = *m.ip;
    if (ip.is_v6() && ip.to_v6().is_v4_mapped()) {
      ip = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, ip.to_v6());
    }
    if (!ip_cidr.empty()) {
      rs::IpAddr a;
      if (ip.is_v4()) {
        auto b = ip.to_v4().to_bytes();
        a.len = 4;
        std::copy(b.begin(), b.end(), a.b.begin());
      } else {
        auto b = ip.to_v6().to_bytes();
        a.len = 16;
        std::copy(b.begin(), b.end(), a.b.begin());
      }
      if (ip_cidr.contains(a))
        return true;
    }
    if (ip_is_private && is_private_address(ip) == *ip_is_private)
      return true;
  }
  return false;
}

bool ItemMatcher::match_port(const Metadata& m) const {
  if (port.empty() && port_range.empty())
    return true;
  if (std::find(port.begin(), port.end(), m.port) != port.end())
    return true;
  return std::any_of(port_range.begin(), port_range.end(),
                     [&](const auto& r) { return m.port >= r.first && m.port <= r.second; });
}

Result<RuleSet> RuleSet::from_rules(const std::vector<rs::Rule>& rules) {
  RuleSet set;
  for (const auto& r : rules)
    set.rules_.push_back(from_binary(r));
  return set;
}

Result<RuleSet> RuleSet::from_file_data(std::string_view data) {
  auto decoded = rs::decode(data);
  if (!decoded)
    return std::move(decoded).take_error();
  return from_rules(decoded->rules);
}

Result<RuleSet> RuleSet::from_source(const json& rules) {
  std::vector<rs::Rule> parsed;
  for (const auto& raw : rules) {
    auto r = rs::parse_headless_rule(raw);
    if (!r)
      return std::move(r).take_error();
    parsed.push_back(std::move(*r));
  }
  return from_rules(parsed);
}

bool RuleSet::match(const Metadata& m) const {
  return std::any_of(rules_.begin(), rules_.end(),
                     [&](const Rule& r) { return match_set_rule(r, m); });
}

Result<Router> Router::build(const json& rules, const std::map<std::string, RuleSet>& sets) {
  Router router;
  for (size_t i = 0; i < rules.size(); ++i) {
    auto r = compile_rule(rules[i], sets, true);
    if (!r)
      return Err("parse rule[" + std::to_string(i) + "]: " + r.error());
    router.rules_.push_back(std::move(*r));
  }
  return router;
}

Action Router::route(const Metadata& m, const std::string* mode,
                     const std::string& route_final) const {
  for (const auto& r : rules_) {
    if (!match_rule(r, m, mode))
      continue;
    switch (r.action.kind) {
      case ActionKind::kSniff:
      case ActionKind::kResolve:
      case ActionKind::kRouteOptions:
        continue;  // non-final actions
      default:
        return r.action;
    }
  }
  return Action{ActionKind::kRoute, route_final};
}

}  // namespace sbsub
