#include "sysproxy/gsettings_backend.h"

#include <algorithm>

#include <fmt/core.h>

#include "lib/log.h"
#include "lib/text.h"
#include "sysproxy/gvariant_text.h"

namespace orvyn::sysproxy {
namespace {

const std::string kHttpSchema = std::string(kProxySchema) + ".http";
const std::string kHttpsSchema = std::string(kProxySchema) + ".https";
const std::string kSocksSchema = std::string(kProxySchema) + ".socks";

std::vector<std::vector<std::string>> write_commands(bool enable, const HostPort& target) {
  const std::string proxy(kProxySchema);
  if (!enable) {
    return {{"set", proxy, "mode", gvariant_string("none")}};
  }
  const std::string host = gvariant_string(target.host);
  const std::string port(target.port);  // taken as it is; gsettings refuses what is no number
  std::vector<std::vector<std::string>> commands;
  for (const auto& schema : {kHttpSchema, kHttpsSchema, kSocksSchema}) {
    commands.push_back({"set", schema, "host", host});
    commands.push_back({"set", schema, "port", port});
  }
  commands.push_back({"set", proxy, "ignore-hosts", gvariant_string_array(kBypassList)});
  // The mode last: the proxy is switched on only once everything it uses is in place.
  commands.push_back({"set", proxy, "mode", gvariant_string("manual")});
  return commands;
}

std::string printed_or_none(const std::string& printed) {
  return printed.empty() ? "（无）" : printed;
}

std::optional<std::string> string_mismatch(std::string_view key, const std::string& printed,
                                           std::string_view expected) {
  auto value = parse_gvariant_string(printed);
  if (value && *value == expected) {
    return std::nullopt;
  }
  return fmt::format("设置未生效: {} 读回为 {}，应为 {}", key, printed_or_none(printed),
                     gvariant_string(expected));
}

bool is_engine_proxy(const DesktopProxySettings::Proxy& proxy) {
  auto host = parse_gvariant_string(proxy.host);
  return host && points_at_engine(true, *host, trim(proxy.port));
}

}  // namespace

DesktopProxySettings parse_proxy_listing(std::string_view listing) {
  DesktopProxySettings s;
  while (!listing.empty()) {
    auto nl = listing.find('\n');
    std::string_view line = listing.substr(0, nl);
    listing.remove_prefix(nl == std::string_view::npos ? listing.size() : nl + 1);
    // "schema key value"
    auto first = line.find(' ');
    if (first == std::string_view::npos) {
      continue;
    }
    auto second = line.find(' ', first + 1);
    if (second == std::string_view::npos) {
      continue;
    }
    std::string_view schema = line.substr(0, first);
    std::string_view key = line.substr(first + 1, second - first - 1);
    std::string value(trim(line.substr(second + 1)));
    DesktopProxySettings::Proxy* proxy = nullptr;
    if (schema == kProxySchema) {
      if (key == "mode") {
        s.mode = value;
      } else if (key == "ignore-hosts") {
        s.ignore_hosts = value;
      }
      continue;
    }
    if (schema == kHttpSchema) {
      proxy = &s.http;
    } else if (schema == kHttpsSchema) {
      proxy = &s.https;
    } else if (schema == kSocksSchema) {
      proxy = &s.socks;
    } else {
      continue;
    }
    if (key == "host") {
      proxy->host = value;
    } else if (key == "port") {
      proxy->port = value;
    }
  }
  return s;
}

bool desktop_proxy_is_ours(const DesktopProxySettings& settings) {
  auto mode = parse_gvariant_string(settings.mode);
  if (!mode || *mode != "manual") {
    return false;
  }
  return is_engine_proxy(settings.http) || is_engine_proxy(settings.socks);
}

std::optional<std::string> proxy_settings_mismatch(const DesktopProxySettings& settings,
                                                   bool enable, const HostPort& target) {
  const std::string proxy(kProxySchema);
  if (!enable) {
    return string_mismatch(proxy + " mode", settings.mode, "none");
  }
  const std::pair<const std::string*, const DesktopProxySettings::Proxy*> proxies[] = {
      {&kHttpSchema, &settings.http},
      {&kHttpsSchema, &settings.https},
      {&kSocksSchema, &settings.socks},
  };
  for (const auto& [schema, p] : proxies) {
    if (auto m = string_mismatch(*schema + " host", p->host, target.host)) {
      return m;
    }
    if (trim(p->port) != target.port) {
      return fmt::format("设置未生效: {} port 读回为 {}，应为 {}", *schema,
                         printed_or_none(p->port), target.port);
    }
  }
  auto hosts = parse_gvariant_string_array(settings.ignore_hosts);
  if (!hosts || !std::equal(hosts->begin(), hosts->end(), kBypassList.begin(), kBypassList.end())) {
    return fmt::format("设置未生效: {} ignore-hosts 读回为 {}，应为 {}", proxy,
                       printed_or_none(settings.ignore_hosts), gvariant_string_array(kBypassList));
  }
  return string_mismatch(proxy + " mode", settings.mode, "manual");
}

Result<std::string> GsettingsBackend::run_gsettings(const std::vector<std::string>& args) {
  return run_settings_tool(tools_, shell::Tool::Gsettings, args);
}

Result<DesktopProxySettings> GsettingsBackend::read_settings() {
  auto out = run_gsettings({"list-recursively", std::string(kProxySchema)});
  if (!out) {
    return std::move(out).take_error();
  }
  return parse_proxy_listing(*out);
}

ProxyChange GsettingsBackend::set_proxy_enabled(bool enable, std::string_view server) {
  ProxyChange change;
  auto parsed = proxy_target(enable, server);
  if (!parsed) {
    change.status = std::move(parsed).take_error();
    return change;
  }
  const HostPort target = *parsed;
  auto fail = [&](const std::string& failure) {
    log::warn(log::kSysproxy, "gsettings on {} failed: {}", kProxySchema, failure);
    change.status = Err(service_failed_text(kProxySchema, failure));
    return change;
  };
  for (const auto& command : write_commands(enable, target)) {
    auto r = run_gsettings(command);
    if (!r) {
      return fail(r.error());
    }
    change.changed = true;
  }
  auto settings = read_settings();
  if (!settings) {
    return fail(settings.error());
  }
  if (auto mismatch = proxy_settings_mismatch(*settings, enable, target)) {
    return fail(*mismatch);
  }
  return change;
}

Result<ProxyReadBack> GsettingsBackend::read_back(const HostPort& target,
                                                  const std::vector<std::string>&) {
  auto settings = read_settings();
  if (!settings) {
    return std::move(settings).take_error();
  }
  ProxyReadBack reading;
  if (auto mismatch = proxy_settings_mismatch(*settings, true, target)) {
    reading.ours = false;
    reading.mismatch = std::move(*mismatch);
  }
  return reading;
}

ProxyChange GsettingsBackend::set_on_services(const std::vector<std::string>&, std::string_view) {
  return {};
}

bool GsettingsBackend::engine_proxy_found() {
  auto settings = read_settings();
  return settings && desktop_proxy_is_ours(*settings);
}

}  // namespace orvyn::sysproxy
