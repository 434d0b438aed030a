#include "config_tables.h"

#include <map>

namespace sbsub {

namespace {

using T = Ty;

// ---- shared groups ----

const Fields kDial = {
    {"detour", T::kString},
    {"bind_interface", T::kString},
    {"inet4_bind_address", T::kIpLiteral},
    {"inet6_bind_address", T::kIpLiteral},
    {"bind_address_no_port", T::kBool},
    {"protect_path", T::kString},
    {"routing_mark", T::kStringOrUint},
    {"reuse_addr", T::kBool},
    {"netns", T::kString},
    {"connect_timeout", T::kDuration},
    {"tcp_fast_open", T::kBool},
    {"tcp_multi_path", T::kBool},
    {"disable_tcp_keep_alive", T::kBool},
    {"tcp_keep_alive", T::kDuration},
    {"tcp_keep_alive_interval", T::kDuration},
    {"udp_fragment", T::kBool},
    {"domain_resolver", T::kResolver},
    {"network_strategy", T::kString},
    {"network_type", T::kStringList},
    {"fallback_network_type", T::kStringList},
    {"fallback_delay", T::kDuration},
    {"domain_strategy", T::kString},
};

const Fields kServer = {{"server", T::kString}, {"server_port", T::kUint16}};

const Fields kEch = {
    {"enabled", T::kBool},
    {"config", T::kStringList},
    {"config_path", T::kString},
    {"query_server_name", T::kString},
    {"pq_signature_schemes_enabled", T::kBool},
    {"dynamic_record_sizing_disabled", T::kBool},
};
const Fields kUtls = {{"enabled", T::kBool}, {"fingerprint", T::kString}};
const Fields kReality = {
    {"enabled", T::kBool}, {"public_key", T::kString}, {"short_id", T::kString}};

const Fields kOutboundTls = {
    {"enabled", T::kBool},
    {"disable_sni", T::kBool},
    {"server_name", T::kString},
    {"insecure", T::kBool},
    {"alpn", T::kStringList},
    {"min_version", T::kString},
    {"max_version", T::kString},
    {"cipher_suites", T::kStringList},
    {"curve_preferences", T::kStringList},
    {"certificate", T::kStringList},
    {"certificate_path", T::kString},
    {"certificate_public_key_sha256", T::kStringList},
    {"client_certificate", T::kStringList},
    {"client_certificate_path", T::kString},
    {"client_key", T::kStringList},
    {"client_key_path", T::kString},
    {"fragment", T::kBool},
    {"fragment_fallback_delay", T::kDuration},
    {"record_fragment", T::kBool},
    {"kernel_tx", T::kBool},
    {"kernel_rx", T::kBool},
    {"ech", T::kObject, &kEch},
    {"utls", T::kObject, &kUtls},
    {"reality", T::kObject, &kReality},
};

const Fields kInboundTls = {
    {"enabled", T::kBool},
    {"server_name", T::kString},
    {"alpn", T::kStringList},
    {"min_version", T::kString},
    {"max_version", T::kString},
    {"cipher_suites", T::kStringList},
    {"curve_preferences", T::kStringList},
    {"certificate", T::kStringList},
    {"certificate_path", T::kString},
    {"key", T::kStringList},
    {"key_path", T::kString},
    {"client_authentication", T::kString},
    {"client_certificate", T::kStringList},
    {"client_certificate_path", T::kStringList},
    {"client_certificate_public_key_sha256", T::kStringList},
    {"kernel_tx", T::kBool},
    {"kernel_rx", T::kBool},
    {"acme", T::kAny},
    {"ech", T::kAny},
    {"reality", T::kAny},
};

const Fields kBrutal = {{"enabled", T::kBool}, {"up_mbps", T::kInt}, {"down_mbps", T::kInt}};
const Fields kMultiplex = {
    {"enabled", T::kBool},
    {"protocol", T::kString},
    {"max_connections", T::kInt},
    {"min_streams", T::kInt},
    {"max_streams", T::kInt},
    {"padding", T::kBool},
    {"brutal", T::kObject, &kBrutal},
};
const Fields kUdpOverTcp = {{"enabled", T::kBool}, {"version", T::kUint8}};

const Fields kTransportHttp = {{"host", T::kStringList},       {"path", T::kString},
                               {"method", T::kString},         {"headers", T::kHeaders},
                               {"idle_timeout", T::kDuration}, {"ping_timeout", T::kDuration}};
const Fields kTransportWs = {{"path", T::kString},
                             {"headers", T::kHeaders},
                             {"max_early_data", T::kUint32},
                             {"early_data_header_name", T::kString}};
const Fields kTransportQuic = {};
const Fields kTransportGrpc = {{"service_name", T::kString},
                               {"idle_timeout", T::kDuration},
                               {"ping_timeout", T::kDuration},
                               {"permit_without_stream", T::kBool}};
const Fields kTransportUpgrade = {
    {"host", T::kString}, {"path", T::kString}, {"headers", T::kHeaders}};

const Fields kUser = {{"username", T::kString}, {"password", T::kString}};

const Fields kListen = {
    {"listen", T::kIpLiteral},
    {"listen_port", T::kUint16},
    {"bind_interface", T::kString},
    {"routing_mark", T::kStringOrUint},
    {"reuse_addr", T::kBool},
    {"netns", T::kString},
    {"tcp_keep_alive", T::kDuration},
    {"tcp_keep_alive_interval", T::kDuration},
    {"disable_tcp_keep_alive", T::kBool},
    {"tcp_fast_open", T::kBool},
    {"tcp_multi_path", T::kBool},
    {"udp_fragment", T::kBool},
    {"udp_timeout", T::kDuration},
    {"detour", T::kString},
    // Accepted and ignored by the current engine.
    {"sniff", T::kBool},
    {"sniff_override_destination", T::kBool},
    {"sniff_timeout", T::kDuration},
    {"domain_strategy", T::kString},
    {"udp_disable_domain_unmapping", T::kBool},
    // Removed; refused when the listener starts.
    {"proxy_protocol", T::kBool},
    {"proxy_protocol_accept_no_header", T::kBool},
};

// ---- inbounds ----

const Fields kUsers = {{"users", T::kObjectList, &kUser}};
const Fields kHttpLike = {{"domain_resolver", T::kResolver},
                          {"set_system_proxy", T::kBool},
                          {"tls", T::kObject, &kInboundTls}};
const Fields kSocksIn = {{"domain_resolver", T::kResolver}};
const Fields kDirectIn = {
    {"network", T::kString}, {"override_address", T::kString}, {"override_port", T::kUint16}};
const Fields kRedirectIn = {{"network", T::kString}};

const Fields kPlatformHttpProxy = {{"enabled", T::kBool},
                                   {"server", T::kString},
                                   {"server_port", T::kUint16},
                                   {"bypass_domain", T::kStringList},
                                   {"match_domain", T::kStringList}};
const Fields kTunPlatform = {{"http_proxy", T::kObject, &kPlatformHttpProxy}};
const Fields kTun = {
    {"interface_name", T::kString},
    {"mtu", T::kUint32},
    {"address", T::kStringList},
    {"auto_route", T::kBool},
    {"iproute2_table_index", T::kInt},
    {"iproute2_rule_index", T::kInt},
    {"auto_redirect", T::kBool},
    {"auto_redirect_input_mark", T::kStringOrUint},
    {"auto_redirect_output_mark", T::kStringOrUint},
    {"auto_redirect_reset_mark", T::kStringOrUint},
    {"auto_redirect_nfqueue", T::kUint16},
    {"exclude_mptcp", T::kBool},
    {"loopback_address", T::kStringList},
    {"strict_route", T::kBool},
    {"route_address", T::kStringList},
    {"route_exclude_address", T::kStringList},
    {"route_address_set", T::kStringList},
    {"route_exclude_address_set", T::kStringList},
    {"include_interface", T::kStringList},
    {"exclude_interface", T::kStringList},
    {"include_uid", T::kUint16List},
    {"include_uid_range", T::kStringList},
    {"exclude_uid", T::kUint16List},
    {"exclude_uid_range", T::kStringList},
    {"include_android_user", T::kUint16List},
    {"include_package", T::kStringList},
    {"exclude_package", T::kStringList},
    {"endpoint_independent_nat", T::kBool},
    {"udp_timeout", T::kDuration},
    {"stack", T::kString},
    {"platform", T::kObject, &kTunPlatform},
    {"sniff", T::kBool},
    {"sniff_override_destination", T::kBool},
    {"sniff_timeout", T::kDuration},
    {"domain_strategy", T::kString},
    {"udp_disable_domain_unmapping", T::kBool},
    // Removed; refused when the inbound is created.
    {"inet4_address", T::kStringList},
    {"inet6_address", T::kStringList},
    {"inet4_route_address", T::kStringList},
    {"inet6_route_address", T::kStringList},
    {"inet4_route_exclude_address", T::kStringList},
    {"inet6_route_exclude_address", T::kStringList},
    {"gso", T::kBool},
};

const std::map<std::string, Fields, std::less<>>& inbound_tables() {
  static const std::map<std::string, Fields, std::less<>> m{
      {"mixed", join({&kListen, &kUsers, &kHttpLike})},
      {"http", join({&kListen, &kUsers, &kHttpLike})},
      {"socks", join({&kListen, &kUsers, &kSocksIn})},
      {"tun", kTun},
      {"direct", join({&kListen, &kDirectIn})},
      {"redirect", kListen},
      {"tproxy", join({&kListen, &kRedirectIn})},
  };
  return m;
}

// ---- outbounds ----

const Fields kTlsField = {{"tls", T::kObject, &kOutboundTls}};
const Fields kMuxField = {{"multiplex", T::kObject, &kMultiplex}};
const Fields kNetworkField = {{"network", T::kString}};
const Fields kTransportField = {{"transport", T::kLenientObject}};  // checked per type below
const Fields kUotField = {{"udp_over_tcp", T::kBoolOrObject, &kUdpOverTcp}};

const Fields kDirectOut = {
    {"override_address", T::kString}, {"override_port", T::kUint16}, {"proxy_protocol", T::kUint8}};
const Fields kSocksOut = {
    {"version", T::kString}, {"username", T::kString}, {"password", T::kString}};
const Fields kHttpOut = {{"username", T::kString},
                         {"password", T::kString},
                         {"path", T::kString},
                         {"headers", T::kHeaders}};
const Fields kShadowsocksOut = {{"method", T::kString},
                                {"password", T::kString},
                                {"plugin", T::kString},
                                {"plugin_opts", T::kString}};
const Fields kVmessOut = {{"uuid", T::kString},
                          {"security", T::kString},
                          {"alter_id", T::kInt},
                          {"global_padding", T::kBool},
                          {"authenticated_length", T::kBool},
                          {"packet_encoding", T::kString}};
const Fields kVlessOut = {
    {"uuid", T::kString}, {"flow", T::kString}, {"packet_encoding", T::kString}};
const Fields kPasswordOnly = {{"password", T::kString}};
const Fields kObfs = {{"type", T::kString}, {"password", T::kString}};
const Fields kHysteria2Out = {
    {"server_ports", T::kStringList}, {"hop_interval", T::kDuration}, {"up_mbps", T::kInt},
    {"down_mbps", T::kInt},           {"obfs", T::kObject, &kObfs},   {"password", T::kString},
    {"brutal_debug", T::kBool}};
const Fields kHysteriaOut = {{"server_ports", T::kStringList},
                             {"hop_interval", T::kDuration},
                             {"up", T::kString},
                             {"up_mbps", T::kInt},
                             {"down", T::kString},
                             {"down_mbps", T::kInt},
                             {"obfs", T::kString},
                             {"auth", T::kString},
                             {"auth_str", T::kString},
                             {"recv_window_conn", T::kUint32},
                             {"recv_window", T::kUint32},
                             {"disable_mtu_discovery", T::kBool}};
const Fields kTuicOut = {{"uuid", T::kString},
                         {"password", T::kString},
                         {"congestion_control", T::kString},
                         {"udp_relay_mode", T::kString},
                         {"udp_over_stream", T::kBool},
                         {"zero_rtt_handshake", T::kBool},
                         {"heartbeat", T::kDuration}};
const Fields kAnyTlsOut = {{"password", T::kString},
                           {"idle_session_check_interval", T::kDuration},
                           {"idle_session_timeout", T::kDuration},
                           {"min_idle_session", T::kInt}};
const Fields kShadowTlsOut = {{"version", T::kInt}, {"password", T::kString}};
const Fields kSshOut = {{"user", T::kString},
                        {"password", T::kString},
                        {"private_key", T::kStringList},
                        {"private_key_path", T::kString},
                        {"private_key_passphrase", T::kString},
                        {"host_key", T::kStringList},
                        {"host_key_algorithms", T::kStringList},
                        {"client_version", T::kString}};
const Fields kTorOut = {{"executable_path", T::kString},
                        {"extra_args", T::kStringArray},
                        {"data_directory", T::kString},
                        {"torrc", T::kLenientObject}};
const Fields kSelectorOut = {{"outbounds", T::kStringArray},
                             {"default", T::kString},
                             {"interrupt_exist_connections", T::kBool}};
const Fields kUrlTestOut = {
    {"outbounds", T::kStringArray}, {"url", T::kString},
    {"interval", T::kDuration},     {"tolerance", T::kUint16},
    {"idle_timeout", T::kDuration}, {"interrupt_exist_connections", T::kBool}};
const Fields kNone = {};

const std::map<std::string, Fields, std::less<>>& outbound_tables() {
  static const std::map<std::string, Fields, std::less<>> m{
      {"direct", join({&kDial, &kDirectOut})},
      {"block", kNone},
      {"dns", kNone},
      {"selector", kSelectorOut},
      {"urltest", kUrlTestOut},
      {"socks", join({&kServer, &kDial, &kSocksOut, &kNetworkField, &kUotField})},
      {"http", join({&kServer, &kDial, &kHttpOut, &kTlsField})},
      {"shadowsocks",
       join({&kServer, &kDial, &kShadowsocksOut, &kNetworkField, &kUotField, &kMuxField})},
      {"vmess", join({&kServer, &kDial, &kVmessOut, &kNetworkField, &kTlsField, &kMuxField,
                      &kTransportField})},
      {"vless", join({&kServer, &kDial, &kVlessOut, &kNetworkField, &kTlsField, &kMuxField,
                      &kTransportField})},
      {"trojan", join({&kServer, &kDial, &kPasswordOnly, &kNetworkField, &kTlsField, &kMuxField,
                       &kTransportField})},
      {"hysteria2", join({&kServer, &kDial, &kHysteria2Out, &kNetworkField, &kTlsField})},
      {"hysteria", join({&kServer, &kDial, &kHysteriaOut, &kNetworkField, &kTlsField})},
      {"tuic", join({&kServer, &kDial, &kTuicOut, &kNetworkField, &kTlsField})},
      {"anytls", join({&kServer, &kDial, &kAnyTlsOut, &kTlsField})},
      {"shadowtls", join({&kServer, &kDial, &kShadowTlsOut, &kTlsField})},
      {"ssh", join({&kServer, &kDial, &kSshOut})},
      {"tor", join({&kDial, &kTorOut})},
      // Removed types keep their decoder so that the engine can name them.
      {"wireguard", {{"", T::kAny}}},
  };
  return m;
}

const std::map<std::string, Fields, std::less<>>& transport_tables() {
  static const std::map<std::string, Fields, std::less<>> m{
      {"http", kTransportHttp},           {"ws", kTransportWs},
      {"quic", kTransportQuic},           {"grpc", kTransportGrpc},
      {"httpupgrade", kTransportUpgrade},
  };
  return m;
}

// ---- DNS ----

const Fields kDnsTls = {{"tls", T::kObject, &kOutboundTls}};
const Fields kDnsHttps = {{"path", T::kString}, {"method", T::kString}, {"headers", T::kHeaders}};
const Fields kPreferGo = {{"prefer_go", T::kBool}};
const Fields kDhcp = {{"prefer_go", T::kBool}, {"interface", T::kString}};
const Fields kHosts = {{"path", T::kStringList}, {"predefined", T::kLenientObject}};
const Fields kFakeIp = {{"inet4_range", T::kString}, {"inet6_range", T::kString}};
const Fields kTailscale = {{"endpoint", T::kString}, {"accept_default_resolvers", T::kBool}};
const Fields kResolved = {{"service", T::kString}, {"accept_default_resolvers", T::kBool}};
const Fields kLegacyDns = {
    {"address", T::kString},          {"address_resolver", T::kString},
    {"address_strategy", T::kString}, {"address_fallback_delay", T::kDuration},
    {"strategy", T::kString},         {"detour", T::kString},
    {"client_subnet", T::kString}};

const std::map<std::string, Fields, std::less<>>& dns_server_tables() {
  static const std::map<std::string, Fields, std::less<>> m{
      {"udp", join({&kServer, &kDial})},
      {"tcp", join({&kServer, &kDial})},
      {"tls", join({&kServer, &kDial, &kDnsTls})},
      {"quic", join({&kServer, &kDial, &kDnsTls})},
      {"https", join({&kServer, &kDial, &kDnsTls, &kDnsHttps})},
      {"h3", join({&kServer, &kDial, &kDnsTls, &kDnsHttps})},
      {"local", join({&kDial, &kPreferGo})},
      {"dhcp", join({&kDial, &kDhcp})},
      {"hosts", kHosts},
      {"fakeip", kFakeIp},
      {"tailscale", kTailscale},
      {"resolved", kResolved},
      {"", kLegacyDns},
      {"legacy", kLegacyDns},
  };
  return m;
}

// ---- rules ----

const Fields kRouteMatchers = {
    {"inbound", T::kStringList},
    {"ip_version", T::kInt},
    {"network", T::kStringList},
    {"auth_user", T::kStringList},
    {"protocol", T::kStringList},
    {"client", T::kStringList},
    {"domain", T::kStringList},
    {"domain_suffix", T::kStringList},
    {"domain_keyword", T::kStringList},
    {"domain_regex", T::kStringList},
    {"geosite", T::kStringList},
    {"source_geoip", T::kStringList},
    {"geoip", T::kStringList},
    {"source_ip_cidr", T::kStringList},
    {"source_ip_is_private", T::kBool},
    {"ip_cidr", T::kStringList},
    {"ip_is_private", T::kBool},
    {"source_port", T::kUint16List},
    {"source_port_range", T::kStringList},
    {"port", T::kUint16List},
    {"port_range", T::kStringList},
    {"process_name", T::kStringList},
    {"process_path", T::kStringList},
    {"process_path_regex", T::kStringList},
    {"package_name", T::kStringList},
    {"user", T::kStringList},
    {"user_id", T::kUint16List},
    {"clash_mode", T::kString},
    {"network_type", T::kStringList},
    {"network_is_expensive", T::kBool},
    {"network_is_constrained", T::kBool},
    {"wifi_ssid", T::kStringList},
    {"wifi_bssid", T::kStringList},
    {"interface_address", T::kLenientObject},
    {"network_interface_address", T::kLenientObject},
    {"default_interface_address", T::kStringList},
    {"preferred_by", T::kStringList},
    {"rule_set", T::kStringList},
    {"rule_set_ip_cidr_match_source", T::kBool},
    {"rule_set_ipcidr_match_source", T::kBool},
    {"invert", T::kBool},
};

const Fields kDnsOnlyMatchers = {{"query_type", T::kStringList},
                                 {"ip_accept_any", T::kBool},
                                 {"rule_set_ip_cidr_accept_empty", T::kBool},
                                 {"outbound", T::kStringList}};
const Fields kDnsMatchers = join({&kRouteMatchers, &kDnsOnlyMatchers});

const Fields kRouteOptions = {
    {"override_address", T::kString},
    {"override_port", T::kUint16},
    {"network_strategy", T::kString},
    {"fallback_delay", T::kUint32},
    {"udp_disable_domain_unmapping", T::kBool},
    {"udp_connect", T::kBool},
    {"udp_timeout", T::kDuration},
    {"tls_fragment", T::kBool},
    {"tls_fragment_fallback_delay", T::kDuration},
    {"tls_record_fragment", T::kBool},
};
const Fields kOutboundField = {{"outbound", T::kString}};
const Fields kRouteAction = join({&kOutboundField, &kRouteOptions});
const Fields kSniffAction = {{"sniffer", T::kStringList}, {"timeout", T::kDuration}};
const Fields kResolveAction = {{"server", T::kString},
                               {"strategy", T::kString},
                               {"disable_cache", T::kBool},
                               {"rewrite_ttl", T::kUint32},
                               {"client_subnet", T::kString}};
const Fields kDnsRouteAction = kResolveAction;
const Fields kPredefinedAction = {{"rcode", T::kString},
                                  {"answer", T::kStringList},
                                  {"ns", T::kStringList},
                                  {"extra", T::kStringList}};

enum class ActionFields { kStrict, kLenient, kNone };
struct ActionRule {
  const Fields* fields;
  ActionFields mode;
};

const std::map<std::string, ActionRule, std::less<>>& route_actions() {
  static const std::map<std::string, ActionRule, std::less<>> m{
      {"route", {&kRouteAction, ActionFields::kStrict}},
      {"bypass", {&kRouteAction, ActionFields::kStrict}},
      {"route-options", {&kRouteOptions, ActionFields::kLenient}},
      {"direct", {&kDial, ActionFields::kLenient}},
      {"reject", {&kNone, ActionFields::kLenient}},
      {"hijack-dns", {&kNone, ActionFields::kNone}},
      {"sniff", {&kSniffAction, ActionFields::kStrict}},
      {"resolve", {&kResolveAction, ActionFields::kStrict}},
  };
  return m;
}

const std::map<std::string, ActionRule, std::less<>>& dns_actions() {
  static const std::map<std::string, ActionRule, std::less<>> m{
      {"route", {&kDnsRouteAction, ActionFields::kStrict}},
      {"route-options", {&kDnsRouteAction, ActionFields::kLenient}},
      {"reject", {&kNone, ActionFields::kLenient}},
      {"predefined", {&kPredefinedAction, ActionFields::kStrict}},
  };
  return m;
}

// Keys of an action's own table present in `rule`, for the strict check.
Status check_rule(const json& rule, const std::string& path, bool dns);

Status check_rule_list(const json& rules, const std::string& path, bool dns) {
  if (rules.is_null())
    return Ok();
  if (!rules.is_array())
    return type_error(path, rules, "[]Rule");
  for (size_t i = 0; i < rules.size(); ++i) {
    if (auto st = check_rule(rules[i], index_path(path, i), dns); !st)
      return st;
  }
  return Ok();
}

Status check_rule(const json& rule, const std::string& path, bool dns) {
  if (!rule.is_object())
    return type_error(path, rule, "Rule");
  std::string type;
  if (const auto* t = find_key(rule, "type"); t && !t->is_null()) {
    if (!t->is_string())
      return type_error(child_path(path, "type"), *t, "string");
    type = t->get<std::string>();
  }
  std::string action = "route";
  if (const auto* a = find_key(rule, "action"); a && !a->is_null()) {
    if (!a->is_string())
      return type_error(child_path(path, "action"), *a, "string");
    if (!a->get<std::string>().empty())
      action = a->get<std::string>();
  }
  const auto& actions = dns ? dns_actions() : route_actions();
  auto known_action = actions.find(action);
  if (known_action == actions.end())
    return Err(path + ": unknown rule action: " + action);

  Fields matchers;
  if (type.empty() || type == "default") {
    matchers = dns ? kDnsMatchers : kRouteMatchers;
  } else if (type == "logical") {
    matchers = {{"mode", T::kString}, {"rules", T::kAny}, {"invert", T::kBool}};
  } else {
    return Err(path + ": unknown rule type: " + type);
  }
  // Lenient actions decode their options without complaint; the others are
  // part of the strict table.
  Fields table = matchers;
  if (known_action->second.mode == ActionFields::kStrict) {
    table.insert(table.end(), known_action->second.fields->begin(),
                 known_action->second.fields->end());
  }
  for (auto it = rule.begin(); it != rule.end(); ++it) {
    const std::string& key = it.key();
    if (key == "type" || key == "action")
      continue;
    bool known =
        std::any_of(table.begin(), table.end(), [&](const Field& f) { return f.name == key; });
    if (!known && known_action->second.mode == ActionFields::kLenient)
      continue;
    if (auto st = check_object(json{{key, it.value()}}, table, path); !st)
      return st;
  }
  if (type == "logical") {
    const auto* mode = find_key(rule, "mode");
    if (mode == nullptr || (*mode != "and" && *mode != "or")) {
      return Err(path + ": unknown logical mode: " + (mode ? mode->dump() : std::string()));
    }
    const auto* subs = find_key(rule, "rules");
    if (subs == nullptr || !subs->is_array() || subs->empty()) {
      return Err(path + ": missing sub rules");
    }
    return check_rule_list(*subs, child_path(path, "rules"), dns);
  }
  return Ok();
}

// ---- typed objects ----

Result<std::string> read_type(const json& obj, const std::string& path) {
  const auto* t = find_key(obj, "type");
  if (t == nullptr || t->is_null())
    return std::string();
  if (!t->is_string())
    return type_error(child_path(path, "type"), *t, "string");
  return t->get<std::string>();
}

Status check_typed(const json& list, const std::string& path, const char* what,
                   const std::map<std::string, Fields, std::less<>>& tables, bool type_optional) {
  if (list.is_null())
    return Ok();
  if (!list.is_array())
    return type_error(path, list, "[]object");
  for (size_t i = 0; i < list.size(); ++i) {
    auto p = index_path(path, i);
    if (!list[i].is_object())
      return type_error(p, list[i], "object");
    auto type = read_type(list[i], p);
    if (!type)
      return std::move(type).take_error();
    if (type->empty() && !type_optional)
      return Err(p + ": missing " + what + " type");
    auto table = tables.find(*type);
    if (table == tables.end())
      return Err(p + ": unknown " + what + " type: " + *type);
    if (const auto* tag = find_key(list[i], "tag"); tag && !tag->is_null() && !tag->is_string()) {
      return type_error(child_path(p, "tag"), *tag, "string");
    }
    if (*type == "wireguard")
      continue;  // refused later with its own message
    if (auto st = check_object(list[i], table->second, p, {"type", "tag"}); !st)
      return st;
    if (const auto* transport = find_key(list[i], "transport");
        transport && transport->is_object()) {
      auto tp = child_path(p, "transport");
      auto ttype = read_type(*transport, tp);
      if (!ttype)
        return std::move(ttype).take_error();
      auto tt = transport_tables().find(*ttype);
      if (tt == transport_tables().end())
        return Err(tp + ": unknown transport type: " + *ttype);
      if (auto st = check_object(*transport, tt->second, tp, {"type"}); !st)
        return st;
    }
  }
  return Ok();
}

// ---- route, rule sets, the rest ----

const Fields kRuleSetLocal = {{"format", T::kString}, {"path", T::kString}};
const Fields kRuleSetRemote = {{"format", T::kString},
                               {"url", T::kString},
                               {"download_detour", T::kString},
                               {"update_interval", T::kDuration}};

Status check_rule_sets(const json& list, const std::string& path) {
  if (list.is_null())
    return Ok();
  if (!list.is_array())
    return type_error(path, list, "[]RuleSet");
  for (size_t i = 0; i < list.size(); ++i) {
    auto p = index_path(path, i);
    if (!list[i].is_object())
      return type_error(p, list[i], "object");
    auto type = read_type(list[i], p);
    if (!type)
      return std::move(type).take_error();
    if (*type == "local") {
      if (auto st = check_object(list[i], kRuleSetLocal, p, {"type", "tag"}); !st)
        return st;
    } else if (*type == "remote") {
      if (auto st = check_object(list[i], kRuleSetRemote, p, {"type", "tag"}); !st)
        return st;
    } else if (type->empty() || *type == "inline") {
      for (auto it = list[i].begin(); it != list[i].end(); ++it) {
        if (it.key() == "type" || it.key() == "tag" || it.key() == "rules")
          continue;
        return Err(child_path(p, it.key()) + ": json: unknown field \"" + it.key() + "\"");
      }
    } else {
      return Err(p + ": unknown rule-set type: " + *type);
    }
  }
  return Ok();
}

const Fields kLog = {
    {"disabled", T::kBool}, {"level", T::kString}, {"output", T::kString}, {"timestamp", T::kBool}};

const Fields kDnsTop = {{"servers", T::kAny},
                        {"rules", T::kAny},
                        {"final", T::kString},
                        {"strategy", T::kString},
                        {"disable_cache", T::kBool},
                        {"disable_expire", T::kBool},
                        {"independent_cache", T::kBool},
                        {"cache_capacity", T::kUint32},
                        {"reverse_mapping", T::kBool},
                        {"client_subnet", T::kString},
                        {"fakeip", T::kLenientObject}};

const Fields kRouteTop = {{"rules", T::kAny},
                          {"rule_set", T::kAny},
                          {"final", T::kString},
                          {"find_process", T::kBool},
                          {"find_neighbor", T::kBool},
                          {"auto_detect_interface", T::kBool},
                          {"override_android_vpn", T::kBool},
                          {"default_interface", T::kString},
                          {"default_mark", T::kStringOrUint},
                          {"default_domain_resolver", T::kResolver},
                          {"default_network_strategy", T::kString},
                          {"default_network_type", T::kStringList},
                          {"default_fallback_network_type", T::kStringList},
                          {"default_fallback_delay", T::kDuration},
                          {"geoip", T::kLenientObject},
                          {"geosite", T::kLenientObject}};

const Fields kCacheFile = {{"enabled", T::kBool},    {"path", T::kString},
                           {"cache_id", T::kString}, {"store_fakeip", T::kBool},
                           {"store_rdrc", T::kBool}, {"rdrc_timeout", T::kDuration}};
const Fields kClashApi = {{"external_controller", T::kString},
                          {"external_ui", T::kString},
                          {"external_ui_download_url", T::kString},
                          {"external_ui_download_detour", T::kString},
                          {"secret", T::kString},
                          {"default_mode", T::kString},
                          {"access_control_allow_origin", T::kStringList},
                          {"access_control_allow_private_network", T::kBool},
                          {"cache_file", T::kString},
                          {"cache_id", T::kString},
                          {"store_mode", T::kBool},
                          {"store_selected", T::kBool},
                          {"store_fakeip", T::kBool}};
const Fields kExperimental = {{"cache_file", T::kObject, &kCacheFile},
                              {"clash_api", T::kObject, &kClashApi},
                              {"v2ray_api", T::kLenientObject},
                              {"debug", T::kLenientObject}};

const Fields kTop = {{"$schema", T::kString},
                     {"log", T::kObject, &kLog},
                     {"dns", T::kObject, &kDnsTop},
                     {"ntp", T::kLenientObject},
                     {"certificate", T::kLenientObject},
                     {"endpoints", T::kAny},
                     {"inbounds", T::kAny},
                     {"outbounds", T::kAny},
                     {"route", T::kObject, &kRouteTop},
                     {"services", T::kAny},
                     {"experimental", T::kObject, &kExperimental}};

}  // namespace

Status decode_options(const json& root) {
  if (!root.is_object())
    return type_error("", root, "option._Options");
  if (auto st = check_object(root, kTop, ""); !st)
    return st;
  if (const auto* dns = find_key(root, "dns"); dns && dns->is_object()) {
    if (const auto* servers = find_key(*dns, "servers")) {
      if (auto st = check_typed(*servers, "dns.servers", "DNS server", dns_server_tables(), true);
          !st) {
        return st;
      }
    }
    if (const auto* rules = find_key(*dns, "rules")) {
      if (auto st = check_rule_list(*rules, "dns.rules", true); !st)
        return st;
    }
  }
  if (const auto* inbounds = find_key(root, "inbounds")) {
    if (auto st = check_typed(*inbounds, "inbounds", "inbound", inbound_tables(), false); !st) {
      return st;
    }
  }
  if (const auto* outbounds = find_key(root, "outbounds")) {
    if (auto st = check_typed(*outbounds, "outbounds", "outbound", outbound_tables(), true); !st) {
      return st;
    }
  }
  if (const auto* route = find_key(root, "route"); route && route->is_object()) {
    if (const auto* rules = find_key(*route, "rules")) {
      if (auto st = check_rule_list(*rules, "route.rules", false); !st)
        return st;
    }
    if (const auto* sets = find_key(*route, "rule_set")) {
      if (auto st = check_rule_sets(*sets, "route.rule_set"); !st)
        return st;
    }
  }
  return Ok();
}

}  // namespace sbsub
