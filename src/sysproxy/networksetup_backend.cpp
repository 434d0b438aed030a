#include "sysproxy/networksetup_backend.h"

#include <algorithm>

#include <fmt/core.h>

#include "lib/log.h"
#include "lib/text.h"

namespace orvyn::sysproxy {
namespace {

/// The commands that switch one service's proxies on at host:port or off.
std::vector<std::vector<std::string>> service_commands(bool enable, const std::string& service,
                                                       const HostPort& target) {
  if (!enable) {
    return {
        {"-setwebproxystate", service, "off"},
        {"-setsecurewebproxystate", service, "off"},
        {"-setsocksfirewallproxystate", service, "off"},
    };
  }
  std::string host(target.host);
  std::string port(target.port);
  std::vector<std::string> bypass = {"-setproxybypassdomains", service};
  bypass.insert(bypass.end(), kBypassList.begin(), kBypassList.end());
  return {
      {"-setwebproxy", service, host, port},
      {"-setsecurewebproxy", service, host, port},
      {"-setsocksfirewallproxy", service, host, port},
      std::move(bypass),
  };
}

}  // namespace

Result<std::string> run_networksetup(shell::ProcessRunner& tools,
                                     const std::vector<std::string>& args) {
  return run_settings_tool(tools, shell::Tool::Networksetup, args);
}

Result<std::string> networksetup_stdout(shell::ProcessRunner& tools, std::string_view verb,
                                        std::string_view service) {
  return run_networksetup(tools, {std::string(verb), std::string(service)});
}

Result<std::vector<std::string>> list_macos_network_services(shell::ProcessRunner& tools) {
  auto out = run_networksetup(tools, {"-listallnetworkservices"});
  if (!out) {
    return std::move(out).take_error();
  }
  return parse_network_services(*out);
}

std::vector<std::string> parse_network_services(std::string_view listing) {
  auto lines = split_lines(listing);
  std::vector<std::string> services;
  for (size_t i = 1; i < lines.size(); ++i) {  // the first line is the tool's header
    auto name = trim(lines[i]);
    if (name.empty() || name.front() == '*') {
      continue;  // "*" marks a disabled service
    }
    services.emplace_back(name);
  }
  return services;
}

bool proxy_output_points_at(std::string_view text, const HostPort& target) {
  bool enabled = false;
  std::string_view server;
  std::string_view port;
  for (auto line : split_lines(text)) {
    if (line.starts_with("Enabled: ")) {
      enabled = equals_ignoring_ascii_case(trim(line.substr(9)), "yes");
    } else if (line.starts_with("Server: ")) {
      server = trim(line.substr(8));
    } else if (line.starts_with("Port: ")) {
      port = trim(line.substr(6));
    }
  }
  return enabled && server == target.host && port == target.port;
}

bool macos_proxy_output_is_ours(std::string_view text) {
  auto engine = split_server(kEngineProxyAddress);
  return proxy_output_points_at(text, *engine);
}

std::vector<std::string> services_not_set(const std::vector<std::string>& listed,
                                          const std::vector<std::string>& set_services) {
  std::vector<std::string> fresh;
  for (const auto& s : listed) {
    if (std::find(set_services.begin(), set_services.end(), s) == set_services.end()) {
      fresh.push_back(s);
    }
  }
  return fresh;
}

ProxyChange NetworksetupBackend::set_proxy_enabled(bool enable, std::string_view server) {
  ProxyChange change;
  auto services = list_macos_network_services(tools_);
  if (!services) {
    change.status = std::move(services).take_error();
    return change;
  }
  if (services->empty()) {
    change.status = Err(std::string(kNoService));
    return change;
  }
  auto parsed = proxy_target(enable, server);
  if (!parsed) {
    change.status = std::move(parsed).take_error();
    return change;
  }
  return change_services(enable, *services, *parsed);
}

ProxyChange NetworksetupBackend::change_services(bool enable,
                                                 const std::vector<std::string>& services,
                                                 const HostPort& target) {
  ProxyChange change;
  std::optional<std::string> first_failure;
  for (const auto& service : services) {
    bool complete = true;
    for (const auto& command : service_commands(enable, service, target)) {
      auto r = run_networksetup(tools_, command);
      if (!r) {
        log::warn(log::kSysproxy, "networksetup on {} failed: {}", service, r.error());
        if (!first_failure) {
          first_failure = service_failed_text(service, r.error());
        }
        complete = false;
        break;
      }
      change.changed = true;
    }
    if (complete) {
      change.services.push_back(service);
    }
  }
  if (first_failure) {
    change.status = Err(std::move(*first_failure));
  }
  return change;
}

ProxyChange NetworksetupBackend::set_on_services(const std::vector<std::string>& services,
                                                 std::string_view server) {
  auto parsed = proxy_target(true, server);
  if (!parsed) {
    ProxyChange change;
    change.status = std::move(parsed).take_error();
    return change;
  }
  return change_services(true, services, *parsed);
}

Result<ProxyReadBack> NetworksetupBackend::read_back(const HostPort& target,
                                                     const std::vector<std::string>& set_services) {
  auto listed = list_macos_network_services(tools_);
  if (!listed) {
    return std::move(listed).take_error();
  }
  ProxyReadBack reading;
  reading.new_services = services_not_set(*listed, set_services);
  for (const auto& service : set_services) {
    if (std::find(listed->begin(), listed->end(), service) == listed->end()) {
      continue;  // gone (or disabled) since the set
    }
    for (std::string_view verb : kProxyQueries) {
      auto out = networksetup_stdout(tools_, verb, service);
      if (!out) {
        return std::move(out).take_error();
      }
      if (!proxy_output_points_at(*out, target)) {
        reading.ours = false;
        reading.mismatch =
            fmt::format("{} {} no longer at {}:{}", service, verb, target.host, target.port);
        return reading;
      }
    }
  }
  return reading;
}

bool NetworksetupBackend::engine_proxy_found() {
  auto services = list_macos_network_services(tools_);
  if (!services) {
    return false;
  }
  for (const auto& service : *services) {
    for (std::string_view verb : {"-getwebproxy", "-getsocksfirewallproxy"}) {
      auto out = networksetup_stdout(tools_, verb, service);
      if (out && macos_proxy_output_is_ours(*out)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace orvyn::sysproxy
