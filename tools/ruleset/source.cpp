#include "source.h"

#include <map>

namespace orvyn::ruleset {

using nlohmann::json;

namespace {

const std::map<std::string, uint8_t>& network_types() {
  static const std::map<std::string, uint8_t> m{
      {"wifi", 0}, {"cellular", 1}, {"ethernet", 2}, {"other", 3}};
  return m;
}

// A value or a list of values.
Result<std::vector<json>> listable(const json& v, const std::string& key) {
  if (v.is_array())
    return std::vector<json>(v.begin(), v.end());
  if (v.is_null())
    return std::vector<json>{};
  (void)key;
  return std::vector<json>{v};
}

Result<std::vector<std::string>> strings(const json& v, const std::string& key) {
  auto items = listable(v, key);
  std::vector<std::string> out;
  for (const auto& item : *items) {
    if (!item.is_string())
      return Err(key + ": expected a string or a list of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::vector<uint16_t>> ports(const json& v, const std::string& key) {
  auto items = listable(v, key);
  std::vector<uint16_t> out;
  for (const auto& item : *items) {
    if (!item.is_number_integer() || item.get<int64_t>() < 0 || item.get<int64_t>() > 65535) {
      return Err(key + ": expected a number from 0 to 65535 or a list of them");
    }
    out.push_back(static_cast<uint16_t>(item.get<uint64_t>()));
  }
  return out;
}

Result<IpSet> cidrs(const json& v, const std::string& key) {
  auto list = strings(v, key);
  if (!list)
    return std::move(list).take_error();
  std::vector<IpPrefix> prefixes;
  for (const auto& s : *list) {
    auto p = parse_prefix(s);
    if (!p)
      return Err(key + ": " + p.error());
    prefixes.push_back(*p);
  }
  return IpSet::from_prefixes(prefixes);
}

Result<DefaultRule> parse_default(const json& obj) {
  DefaultRule r;
  for (const auto& [key, value] : obj.items()) {
    std::vector<std::string>* string_target = nullptr;
    if (key == "network")
      string_target = &r.network;
    if (key == "domain")
      string_target = &r.domains.domain;
    if (key == "domain_suffix")
      string_target = &r.domains.domain_suffix;
    if (key == "domain_keyword")
      string_target = &r.domain_keyword;
    if (key == "domain_regex")
      string_target = &r.domain_regex;
    if (key == "source_port_range")
      string_target = &r.source_port_range;
    if (key == "port_range")
      string_target = &r.port_range;
    if (key == "process_name")
      string_target = &r.process_name;
    if (key == "process_path")
      string_target = &r.process_path;
    if (key == "process_path_regex")
      string_target = &r.process_path_regex;
    if (key == "package_name")
      string_target = &r.package_name;
    if (key == "wifi_ssid")
      string_target = &r.wifi_ssid;
    if (key == "wifi_bssid")
      string_target = &r.wifi_bssid;
    if (string_target != nullptr) {
      auto v = strings(value, key);
      if (!v)
        return std::move(v).take_error();
      *string_target = std::move(*v);
    } else if (key == "query_type" || key == "port" || key == "source_port") {
      auto v = ports(value, key);
      if (!v)
        return std::move(v).take_error();
      (key == "port" ? r.port : key == "source_port" ? r.source_port : r.query_type) = *v;
    } else if (key == "ip_cidr" || key == "source_ip_cidr") {
      auto v = cidrs(value, key);
      if (!v)
        return std::move(v).take_error();
      (key == "ip_cidr" ? r.ip_cidr : r.source_ip_cidr) = std::move(*v);
    } else if (key == "network_type") {
      auto v = strings(value, key);
      if (!v)
        return std::move(v).take_error();
      for (const auto& name : *v) {
        auto it = network_types().find(name);
        if (it == network_types().end())
          return Err("network_type: unknown type " + name);
        r.network_type.push_back(it->second);
      }
    } else if (key == "network_is_expensive" || key == "network_is_constrained" ||
               key == "invert") {
      if (!value.is_boolean())
        return Err(key + ": expected a boolean");
      bool b = value.get<bool>();
      (key == "invert"                 ? r.invert
       : key == "network_is_expensive" ? r.network_is_expensive
                                       : r.network_is_constrained) = b;
    } else if (key == "type" && value == "default") {
      continue;
    } else {
      return Err("json: unknown field \"" + key + "\"");
    }
  }
  return r;
}

json rule_to_json(const Rule& rule) {
  json out = json::object();
  if (const auto* l = std::get_if<LogicalRule>(&rule.body)) {
    out["type"] = "logical";
    out["mode"] = l->mode_or ? "or" : "and";
    out["rules"] = json::array();
    for (const auto& sub : l->rules)
      out["rules"].push_back(rule_to_json(sub));
    if (l->invert)
      out["invert"] = true;
    return out;
  }
  const auto& r = std::get<DefaultRule>(rule.body);
  auto put = [&](const char* key, const auto& list) {
    if (!list.empty())
      out[key] = list;
  };
  auto put_set = [&](const char* key, const IpSet& set) {
    if (set.empty())
      return;
    json list = json::array();
    for (const auto& p : set.prefixes())
      list.push_back(format_prefix(p));
    out[key] = list;
  };
  put("query_type", r.query_type);
  put("network", r.network);
  put("domain", r.domains.domain);
  put("domain_suffix", r.domains.domain_suffix);
  put("domain_keyword", r.domain_keyword);
  put("domain_regex", r.domain_regex);
  put_set("source_ip_cidr", r.source_ip_cidr);
  put_set("ip_cidr", r.ip_cidr);
  put("source_port", r.source_port);
  put("source_port_range", r.source_port_range);
  put("port", r.port);
  put("port_range", r.port_range);
  put("process_name", r.process_name);
  put("process_path", r.process_path);
  put("process_path_regex", r.process_path_regex);
  put("package_name", r.package_name);
  if (!r.network_type.empty()) {
    json list = json::array();
    for (auto t : r.network_type) {
      for (const auto& [name, code] : network_types()) {
        if (code == t)
          list.push_back(name);
      }
    }
    out["network_type"] = list;
  }
  if (r.network_is_expensive)
    out["network_is_expensive"] = true;
  if (r.network_is_constrained)
    out["network_is_constrained"] = true;
  put("wifi_ssid", r.wifi_ssid);
  put("wifi_bssid", r.wifi_bssid);
  if (r.invert)
    out["invert"] = true;
  return out;
}

}  // namespace

Result<Rule> parse_headless_rule(const json& obj) {
  if (!obj.is_object())
    return Err("a rule must be an object");
  auto type = obj.value("type", std::string());
  if (type != "logical") {
    auto d = parse_default(obj);
    if (!d)
      return std::move(d).take_error();
    return Rule{std::move(*d)};
  }
  LogicalRule l;
  for (const auto& [key, value] : obj.items()) {
    if (key == "type")
      continue;
    if (key == "mode") {
      if (value != "and" && value != "or")
        return Err("mode: expected \"and\" or \"or\"");
      l.mode_or = value == "or";
    } else if (key == "invert") {
      if (!value.is_boolean())
        return Err("invert: expected a boolean");
      l.invert = value.get<bool>();
    } else if (key == "rules") {
      if (!value.is_array())
        return Err("rules: expected a list");
      for (const auto& sub : value) {
        auto r = parse_headless_rule(sub);
        if (!r)
          return r;
        l.rules.push_back(std::move(*r));
      }
    } else {
      return Err("json: unknown field \"" + key + "\"");
    }
  }
  if (l.rules.empty())
    return Err("logical rule without sub-rules");
  return Rule{std::move(l)};
}

Result<RuleSet> parse_source(const json& doc) {
  if (!doc.is_object())
    return Err("a rule-set source must be a JSON object");
  RuleSet set;
  for (const auto& [key, value] : doc.items()) {
    if (key == "version") {
      if (!value.is_number_integer() || value.get<int64_t>() < 1 ||
          value.get<int64_t>() > kMaxVersion) {
        return Err("version: expected 1 to " + std::to_string(kMaxVersion));
      }
      set.version = value.get<int>();
    } else if (key == "rules") {
      if (!value.is_array())
        return Err("rules: expected a list");
      for (size_t i = 0; i < value.size(); ++i) {
        auto r = parse_headless_rule(value[i]);
        if (!r)
          return Err("rules[" + std::to_string(i) + "]: " + r.error());
        set.rules.push_back(std::move(*r));
      }
    } else {
      return Err("json: unknown field \"" + key + "\"");
    }
  }
  if (!doc.contains("version"))
    return Err("missing version");
  return set;
}

json to_source(const RuleSet& set) {
  json rules = json::array();
  for (const auto& r : set.rules)
    rules.push_back(rule_to_json(r));
  return json{{"version", set.version}, {"rules", rules}};
}

}  // namespace orvyn::ruleset
