#include "options.h"

#include <algorithm>
#include <set>

#include "net_util.h"
#include "schema.h"

namespace sbsub {

namespace {

constexpr const char* kMigrationDns =
    "https://sing-box.sagernet.org/migration/#migrate-to-new-dns-server-formats";
constexpr const char* kMigrationResolver =
    "https://sing-box.sagernet.org/migration/#migrate-outbound-dns-rule-items-to-domain-resolver";
constexpr const char* kMigrationStrategy =
    "https://sing-box.sagernet.org/migration/#migrate-domain-strategy-options";

Deprecation impending(const std::string& feature, const char* link, const char* env) {
  return {feature +
              " is deprecated in sing-box 1.12.0 and will be removed in sing-box 1.14.0, checkout "
              "documentation for migration: " +
              link,
          env};
}

std::string str(const json& obj, std::string_view key, std::string fallback = {}) {
  const auto* v = find_key(obj, key);
  return v && v->is_string() ? v->get<std::string>() : std::move(fallback);
}

bool truthy(const json* v) {
  if (v == nullptr || v->is_null())
    return false;
  if (v->is_boolean())
    return v->get<bool>();
  if (v->is_string())
    return !v->get<std::string>().empty();
  if (v->is_number())
    return v->get<double>() != 0;
  return !v->empty();
}

const json& list_or_empty(const json& obj, std::string_view key) {
  static const json empty = json::array();
  const auto* v = find_key(obj, key);
  return v && v->is_array() ? *v : empty;
}

Error refused(const Deprecation& d) {
  return Err("to continuing using this feature, set environment variable " + d.env + "=true");
}

bool is_domain(const std::string& server) {
  return !server.empty() && !parse_ip_literal(server).has_value();
}

// Rule items removed from the format, checked in route and DNS rules alike.
Status check_removed_rule_items(const json& rule) {
  if (find_key(rule, "geosite")) {
    return Err("geosite database is deprecated in sing-box 1.8.0 and removed in sing-box 1.12.0");
  }
  if (find_key(rule, "geoip") || find_key(rule, "source_geoip")) {
    return Err("geoip database is deprecated in sing-box 1.8.0 and removed in sing-box 1.12.0");
  }
  if (find_key(rule, "rule_set_ipcidr_match_source")) {
    return Err(
        "rule_set_ipcidr_match_source is deprecated in sing-box 1.10.0 and removed in sing-box "
        "1.11.0, use rule_set_ip_cidr_match_source instead");
  }
  if (const auto* v = find_key(rule, "ip_version"); v && v->is_number_integer()) {
    auto n = v->get<int64_t>();
    if (n != 0 && n != 4 && n != 6)
      return Err("invalid ip version: " + std::to_string(n));
  }
  for (const auto& sub : list_or_empty(rule, "rules")) {
    if (auto st = check_removed_rule_items(sub); !st)
      return st;
  }
  return Ok();
}

void collect_modes(const json& rules, std::vector<std::string>& out) {
  if (!rules.is_array())
    return;
  for (const auto& rule : rules) {
    if (!rule.is_object())
      continue;
    if (auto mode = str(rule, "clash_mode"); !mode.empty())
      out.push_back(mode);
    collect_modes(list_or_empty(rule, "rules"), out);
  }
}

Status check_dns(const json& root, const DeprecationSink& sink) {
  const auto* dns = find_key(root, "dns");
  if (dns == nullptr || !dns->is_object())
    return Ok();
  const auto& servers = list_or_empty(*dns, "servers");
  int fakeips = 0;
  std::string default_tag = str(*dns, "final");
  for (size_t i = 0; i < servers.size(); ++i) {
    const auto& s = servers[i];
    auto type = str(s, "type");
    auto prefix = "create service: initialize DNS server[" + std::to_string(i) + "]: ";
    if (type.empty() || type == "legacy") {
      auto d =
          impending("legacy DNS servers", kMigrationDns, "ENABLE_DEPRECATED_LEGACY_DNS_SERVERS");
      if (!sink(d))
        return refused(d);
      continue;
    }
    if (type == "fakeip") {
      ++fakeips;
      if ((default_tag.empty() && i == 0) || default_tag == str(s, "tag")) {
        return Err(prefix + "default server cannot be fakeip");
      }
    }
    static const std::set<std::string> remote{"udp", "tcp", "tls", "quic", "https", "h3"};
    if (remote.count(type)) {
      auto server = str(s, "server");
      if (is_domain(server) && !find_key(s, "domain_resolver") && str(s, "detour").empty()) {
        return Err(prefix + "missing domain resolver for domain server address");
      }
      if (auto detour = str(s, "detour"); !detour.empty()) {
        // A direct outbound with nothing but its type and tag adds nothing.
        for (const auto& raw : list_or_empty(root, "outbounds")) {
          if (str(raw, "tag") == detour && str(raw, "type") == "direct" && raw.size() <= 2) {
            return Err(prefix + "detour to an empty direct outbound makes no sense");
          }
        }
      }
    }
  }
  if (fakeips > 1)
    return Err("create service: multiple fakeip server are not supported");
  if (const auto* fake = find_key(*dns, "fakeip"); fake && fake->is_object()) {
    if (truthy(find_key(*fake, "enabled"))) {
      auto d = impending("legacy fakeip DNS options", kMigrationDns,
                         "ENABLE_DEPRECATED_LEGACY_DNS_FAKEIP_OPTIONS");
      if (!sink(d))
        return refused(d);
    }
  }
  const auto& rules = list_or_empty(*dns, "rules");
  for (size_t i = 0; i < rules.size(); ++i) {
    auto prefix = "create service: initialize DNS router: parse rule[" + std::to_string(i) + "]: ";
    if (auto st = check_removed_rule_items(rules[i]); !st)
      return Err(prefix + st.error());
    if (find_key(rules[i], "outbound")) {
      auto d = impending("outbound DNS rule item", kMigrationResolver,
                         "ENABLE_DEPRECATED_OUTBOUND_DNS_RULE_ITEM");
      if (!sink(d))
        return refused(d);
    }
  }
  return Ok();
}

Result<InboundOptions> build_inbound(const json& raw, size_t i) {
  InboundOptions in;
  in.type = str(raw, "type");
  in.tag = str(raw, "tag");
  auto prefix = "create service: initialize inbound[" + std::to_string(i) + "]: ";
  if (in.type == "tun") {
    for (const char* key :
         {"inet4_address", "inet6_address", "inet4_route_address", "inet6_route_address",
          "inet4_route_exclude_address", "inet6_route_exclude_address"}) {
      if (find_key(raw, key)) {
        return Err(prefix +
                   "legacy tun address fields are deprecated in sing-box 1.10.0 and removed in "
                   "sing-box 1.12.0");
      }
    }
    if (find_key(raw, "gso")) {
      return Err(prefix +
                 "GSO option in tun is deprecated in sing-box 1.11.0 and removed in "
                 "sing-box 1.12.0");
    }
    if (truthy(find_key(raw, "auto_redirect")) && !truthy(find_key(raw, "auto_route"))) {
      return Err(prefix + "`auto_route` is required by `auto_redirect`");
    }
    in.interface_name = str(raw, "interface_name");
    return in;
  }
  in.listen = str(raw, "listen", "127.0.0.1");
  if (in.listen.empty())
    in.listen = "127.0.0.1";
  if (const auto* p = find_key(raw, "listen_port"); p && p->is_number()) {
    in.listen_port = p->get<uint16_t>();
  }
  for (const auto& u : list_or_empty(raw, "users")) {
    in.users.emplace_back(str(u, "username"), str(u, "password"));
  }
  in.proxy_protocol = truthy(find_key(raw, "proxy_protocol"));
  return in;
}

Result<OutboundOptions> build_outbound(const json& raw, size_t i, const json& root,
                                       const DeprecationSink& sink) {
  OutboundOptions out;
  out.type = str(raw, "type");
  out.tag = str(raw, "tag");
  auto prefix = "create service: initialize outbound[" + std::to_string(i) + "]: ";
  if (out.type == "dns") {
    return Err(prefix +
               "dns outbound is deprecated in sing-box 1.11.0 and removed in sing-box 1.13.0, use "
               "rule actions instead");
  }
  if (out.type == "wireguard") {
    return Err(prefix +
               "wireguard outbound is deprecated in sing-box 1.11.0 and removed in sing-box "
               "1.13.0, use endpoint instead");
  }
  if (out.type == "direct") {
    if (find_key(raw, "override_address") || find_key(raw, "override_port")) {
      return Err(prefix +
                 "destination override fields in direct outbound are deprecated in sing-box "
                 "1.11.0 and removed in sing-box 1.13.0, use route options instead");
    }
    if (find_key(raw, "proxy_protocol")) {
      return Err(prefix + "proxy protocol in direct outbound is removed in sing-box 1.6.0");
    }
    if (!str(raw, "detour").empty()) {
      return Err(prefix + "`detour` is not supported in direct context");
    }
  }
  if (const auto* tls = find_key(raw, "tls"); tls && tls->is_object()) {
    out.tls = truthy(find_key(*tls, "enabled"));
    if (const auto* ech = find_key(*tls, "ech"); ech && ech->is_object()) {
      if (find_key(*ech, "pq_signature_schemes_enabled")) {
        return Err(prefix + "`pq_signature_schemes_enabled` is removed in sing-box 1.13.0");
      }
      if (find_key(*ech, "dynamic_record_sizing_disabled")) {
        return Err(prefix + "`dynamic_record_sizing_disabled` is removed in sing-box 1.13.0");
      }
    }
  }
  out.server = str(raw, "server");
  if (const auto* p = find_key(raw, "server_port"); p && p->is_number()) {
    out.server_port = p->get<uint16_t>();
  }
  out.detour = str(raw, "detour");
  // A resolving dialer is built for direct outbounds and for domain servers.
  bool resolving = out.type == "direct" || (is_domain(out.server) && out.detour.empty());
  if (resolving && !str(raw, "domain_strategy").empty()) {
    auto d = impending("legacy domain strategy options", kMigrationStrategy,
                       "ENABLE_DEPRECATED_LEGACY_DOMAIN_STRATEGY_OPTIONS");
    if (!sink(d))
      return refused(d);
  }
  if (resolving && !find_key(raw, "domain_resolver")) {
    const auto* dns = find_key(root, "dns");
    size_t servers = dns ? list_or_empty(*dns, "servers").size() : 0;
    const auto* route = find_key(root, "route");
    bool has_default = route && find_key(*route, "default_domain_resolver");
    if (servers >= 2 && !has_default) {
      auto d =
          impending("missing `route.default_domain_resolver` or `domain_resolver` in dial fields",
                    kMigrationResolver, "ENABLE_DEPRECATED_MISSING_DOMAIN_RESOLVER");
      if (!sink(d))
        return refused(d);
    }
  }
  out.method = str(raw, "method");
  out.password = str(raw, "password");
  out.username = str(raw, "username");
  out.socks_version = str(raw, "version", "5");
  if (out.type == "shadowsocks") {
    static const std::set<std::string> methods{"none",
                                               "plain",
                                               "aes-128-gcm",
                                               "aes-192-gcm",
                                               "aes-256-gcm",
                                               "chacha20-ietf-poly1305",
                                               "xchacha20-ietf-poly1305",
                                               "2022-blake3-aes-128-gcm",
                                               "2022-blake3-aes-256-gcm",
                                               "2022-blake3-chacha20-poly1305",
                                               "aes-128-ctr",
                                               "aes-192-ctr",
                                               "aes-256-ctr",
                                               "aes-128-cfb",
                                               "aes-192-cfb",
                                               "aes-256-cfb",
                                               "rc4-md5",
                                               "chacha20-ietf",
                                               "xchacha20"};
    if (!methods.count(out.method))
      return Err(prefix + "unknown method: " + out.method);
  }
  if (out.type == "socks" && out.socks_version != "5" && out.socks_version != "4" &&
      out.socks_version != "4a") {
    return Err(prefix + "unknown socks version: " + out.socks_version);
  }
  if (out.type == "selector" || out.type == "urltest") {
    out.members = string_list(find_key(raw, "outbounds"));
    if (out.members.empty())
      return Err(prefix + "missing tags");
    out.default_member = str(raw, "default");
    out.interrupt_exist_connections = truthy(find_key(raw, "interrupt_exist_connections"));
  }
  return out;
}

Status build_route(const json& root, Options& opts) {
  const auto* route = find_key(root, "route");
  if (route == nullptr || !route->is_object())
    return Ok();
  opts.final_outbound = str(*route, "final");
  std::set<std::string> set_tags;
  const auto& sets = list_or_empty(*route, "rule_set");
  for (size_t i = 0; i < sets.size(); ++i) {
    auto prefix = "create service: initialize router: parse rule-set[" + std::to_string(i) + "]: ";
    RuleSetOptions rs;
    rs.tag = str(sets[i], "tag");
    rs.type = str(sets[i], "type", "inline");
    if (rs.type.empty())
      rs.type = "inline";
    if (rs.tag.empty())
      return Err(prefix + "missing tag");
    if (!set_tags.insert(rs.tag).second)
      return Err(prefix + "duplicate rule-set tag: " + rs.tag);
    if (rs.type == "local" || rs.type == "remote") {
      auto where = str(sets[i], rs.type == "local" ? "path" : "url");
      auto format = str(sets[i], "format");
      auto ends = [&](std::string_view ext) {
        return where.size() >= ext.size() &&
               where.compare(where.size() - ext.size(), ext.size(), ext) == 0;
      };
      if (format.empty() && !ends(".srs") && !ends(".json"))
        return Err(prefix + "missing format");
      if (!format.empty() && format != "binary" && format != "source") {
        return Err(prefix.append("unknown rule-set format: ").append(format));
      }
      if (rs.type == "local" && where.empty())
        return Err(prefix + "missing path");
      if (rs.type == "local" && (format == "source" || (format.empty() && ends(".json")))) {
        rs.type = "local-source";
      }
      rs.path = where;
    } else {
      rs.inline_rules = list_or_empty(sets[i], "rules");
    }
    opts.rule_sets.push_back(std::move(rs));
  }
  opts.route_rules = list_or_empty(*route, "rules");
  for (size_t i = 0; i < opts.route_rules.size(); ++i) {
    auto prefix = "create service: initialize router: parse rule[" + std::to_string(i) + "]: ";
    if (auto st = check_removed_rule_items(opts.route_rules[i]); !st)
      return Err(prefix + st.error());
  }
  return Ok();
}

Status build_experimental(const json& root, Options& opts) {
  const auto* exp = find_key(root, "experimental");
  if (exp == nullptr || !exp->is_object())
    return Ok();
  if (const auto* cache = find_key(*exp, "cache_file"); cache && cache->is_object()) {
    opts.cache_file_enabled = truthy(find_key(*cache, "enabled"));
    opts.cache_file_path = str(*cache, "path", "cache.db");
    if (opts.cache_file_path.empty())
      opts.cache_file_path = "cache.db";
  }
  const auto* api = find_key(*exp, "clash_api");
  if (api == nullptr || !api->is_object())
    return Ok();
  for (const char* legacy :
       {"cache_file", "cache_id", "store_mode", "store_selected", "store_fakeip"}) {
    if (truthy(find_key(*api, legacy))) {
      return Err(
          "create service: cache_file and related fields in Clash API is deprecated in sing-box "
          "1.8.0, use experimental.cache_file instead.");
    }
  }
  auto& c = opts.clash_api;
  c.present = true;
  c.external_controller = str(*api, "external_controller");
  c.secret = str(*api, "secret");
  c.default_mode = str(*api, "default_mode");
  c.allow_origin = string_list(find_key(*api, "access_control_allow_origin"));
  c.allow_private_network = truthy(find_key(*api, "access_control_allow_private_network"));
  if (!c.external_controller.empty() && !split_host_port(c.external_controller)) {
    return Err("create service: clash api: invalid external controller address: " +
               c.external_controller);
  }
  return Ok();
}

}  // namespace

std::vector<std::string> compute_mode_list(const json& root, const std::string& default_mode) {
  std::vector<std::string> found;
  if (const auto* route = find_key(root, "route"); route && route->is_object()) {
    collect_modes(list_or_empty(*route, "rules"), found);
  }
  if (const auto* dns = find_key(root, "dns"); dns && dns->is_object()) {
    collect_modes(list_or_empty(*dns, "rules"), found);
  }
  std::set<std::string> unique(found.begin(), found.end());
  std::vector<std::string> modes;
  for (const auto& m : unique) {
    if (m != "Rule" && m != "Global" && m != "Direct")
      modes.push_back(m);  // sorted by the set
  }
  for (const char* standard : {"Rule", "Global", "Direct"}) {
    if (unique.count(standard))
      modes.push_back(standard);
  }
  std::string def = default_mode.empty() ? "Rule" : default_mode;
  if (std::find(modes.begin(), modes.end(), def) == modes.end())
    modes.insert(modes.begin(), def);
  return modes;
}

Result<Options> build_options(const json& root, const DeprecationSink& sink) {
  Options opts;
  if (const auto* log = find_key(root, "log"); log && log->is_object()) {
    opts.log.disabled = truthy(find_key(*log, "disabled"));
    opts.log.level = str(*log, "level", "trace");
    opts.log.output = str(*log, "output");
    opts.log.timestamp = truthy(find_key(*log, "timestamp"));
    static const std::set<std::string> levels{"",        "trace", "debug", "info", "warn",
                                              "warning", "error", "fatal", "panic"};
    if (!levels.count(opts.log.level)) {
      return Err("create service: create log factory: invalid log level: " + opts.log.level);
    }
    if (opts.log.level.empty())
      opts.log.level = "trace";
  }
  const auto& outbounds = list_or_empty(root, "outbounds");
  // Outbound decoding precedes DNS in the engine's start order only loosely;
  // outbounds first lets DNS detours be checked against them.
  std::set<std::string> tags;
  for (size_t i = 0; i < outbounds.size(); ++i) {
    auto out = build_outbound(outbounds[i], i, root, sink);
    if (!out)
      return std::move(out).take_error();
    if (!out->tag.empty() && !tags.insert(out->tag).second) {
      return Err("create service: initialize outbound[" + std::to_string(i) +
                 "]: duplicate outbound/endpoint tag: " + out->tag);
    }
    opts.outbounds.push_back(std::move(*out));
  }
  if (auto st = check_dns(root, sink); !st)
    return std::move(st).take_error();
  const auto& inbounds = list_or_empty(root, "inbounds");
  std::set<std::string> inbound_tags;
  for (size_t i = 0; i < inbounds.size(); ++i) {
    auto in = build_inbound(inbounds[i], i);
    if (!in)
      return std::move(in).take_error();
    if (!in->tag.empty() && !inbound_tags.insert(in->tag).second) {
      return Err("create service: initialize inbound[" + std::to_string(i) +
                 "]: duplicate inbound tag: " + in->tag);
    }
    opts.inbounds.push_back(std::move(*in));
  }
  if (auto st = build_route(root, opts); !st)
    return std::move(st).take_error();
  if (!opts.final_outbound.empty() && !tags.count(opts.final_outbound)) {
    return Err("create service: initialize router: default outbound not found: " +
               opts.final_outbound);
  }
  if (auto st = build_experimental(root, opts); !st)
    return std::move(st).take_error();
  if (opts.outbounds.empty()) {
    OutboundOptions direct;
    direct.type = "direct";
    direct.tag = "direct";
    opts.outbounds.push_back(direct);
  }
  opts.mode_list = compute_mode_list(root, opts.clash_api.default_mode);
  return opts;
}

std::string strip_json_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      out.push_back(c);
      if (c == '\\' && i + 1 < text.size()) {
        out.push_back(text[++i]);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      out.push_back(c);
    } else if (c == '#' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
      while (i < text.size() && text[i] != '\n')
        ++i;
      if (i < text.size())
        out.push_back('\n');
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      i += 2;
      while (i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/')) {
        if (text[i] == '\n')
          out.push_back('\n');  // keep row numbers
        ++i;
      }
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Result<json> parse_config_text(std::string_view text) {
  auto stripped = strip_json_comments(text);
  if (std::all_of(stripped.begin(), stripped.end(),
                  [](char c) { return std::isspace(static_cast<unsigned char>(c)); })) {
    return Err("EOF");
  }
  try {
    return json::parse(stripped);
  } catch (const json::parse_error& e) {
    // Row and column of the failing byte, as the engine reports them.
    size_t pos = e.byte == 0 ? 0 : e.byte - 1;
    size_t row = 1;
    size_t col = 1;
    for (size_t i = 0; i < pos && i < stripped.size(); ++i) {
      if (stripped[i] == '\n') {
        ++row;
        col = 1;
      } else {
        ++col;
      }
    }
    std::string what = e.what();
    auto cut = what.find("syntax error while parsing ");
    if (cut != std::string::npos)
      what = what.substr(cut);
    return Err(what + ": row " + std::to_string(row) + ", column " + std::to_string(col));
  }
}

}  // namespace sbsub
