// The engine's configuration after validation: the parts the substitute acts
// on, in configuration order.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "result.h"

namespace sbsub {

using nlohmann::json;

struct LogOptions {
  bool disabled = false;
  std::string level = "trace";
  std::string output;  // "" or "stderr": standard error; "stdout"; else a file
  bool timestamp = false;
};

struct InboundOptions {
  std::string type;
  std::string tag;
  std::string listen = "127.0.0.1";
  uint16_t listen_port = 0;
  std::string interface_name;
  std::vector<std::pair<std::string, std::string>> users;
  bool proxy_protocol = false;
};

struct OutboundOptions {
  std::string type;
  std::string tag;
  std::string server;
  uint16_t server_port = 0;
  std::string method;
  std::string password;
  std::string username;
  std::string socks_version = "5";
  std::vector<std::string> members;  // selector and urltest
  std::string default_member;
  bool interrupt_exist_connections = false;
  std::string detour;
  bool tls = false;
};

struct RuleSetOptions {
  std::string tag;
  std::string type;  // local, remote, inline
  std::string path;
  json inline_rules;
};

struct ClashApiOptions {
  bool present = false;
  std::string external_controller;
  std::string secret;
  std::string default_mode;
  std::vector<std::string> allow_origin;
  bool allow_private_network = false;
};

struct Options {
  LogOptions log;
  std::vector<InboundOptions> inbounds;
  std::vector<OutboundOptions> outbounds;
  std::vector<RuleSetOptions> rule_sets;
  json route_rules = json::array();
  std::string final_outbound;  // empty: the first outbound
  ClashApiOptions clash_api;
  bool cache_file_enabled = false;
  std::string cache_file_path = "cache.db";
  std::vector<std::string> mode_list;
};

/// Looks up an environment variable (injected for tests).
using EnvLookup = std::function<const char*(const char*)>;

/// A deprecated feature found in the configuration.
struct Deprecation {
  std::string message;  // "<feature> is deprecated in sing-box …"
  std::string env;      // ENABLE_DEPRECATED_…
};

/// Receives deprecations in the order they are met; returning false stops
/// the build (the feature is not enabled through its variable).
using DeprecationSink = std::function<bool(const Deprecation&)>;

/// Builds the options from a strictly decoded configuration. Errors are the
/// engine's texts ("create service: …"); a refused deprecation gives
/// "to continuing using this feature, set environment variable X=true".
Result<Options> build_options(const json& root, const DeprecationSink& deprecations);

/// The Clash modes offered: clash_mode values of route and DNS rules (custom
/// ones sorted first, then Rule, Global, Direct), with the default mode put
/// in front unless present.
std::vector<std::string> compute_mode_list(const json& root, const std::string& default_mode);

/// Strips `#`, `//` and `/* */` comments outside strings.
std::string strip_json_comments(std::string_view text);

/// Parses configuration text; the error reads like the engine's decoder.
Result<json> parse_config_text(std::string_view text);

}  // namespace sbsub
