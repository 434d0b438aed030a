// The Linux backend: the desktop's proxy settings (org.gnome.system.proxy)
// through /usr/bin/gsettings, run by absolute path with separate arguments.
// gsettings can report success while writing to a memory backend it fell
// back to, so every change is read back before it counts as done.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "shell/process_runner.h"
#include "sysproxy/system_proxy.h"

namespace orvyn::sysproxy {

inline constexpr std::string_view kProxySchema = "org.gnome.system.proxy";

/// The desktop's proxy settings as "gsettings list-recursively" prints them (GVariant text).
struct DesktopProxySettings {
  struct Proxy {
    std::string host;  // printed form, e.g. '127.0.0.1'
    std::string port;  // e.g. 15490
  };
  std::string mode;  // e.g. 'manual'
  std::string ignore_hosts;
  Proxy http;
  Proxy https;
  Proxy socks;
};

/// The proxy keys found in a listing; keys that are missing stay empty.
DesktopProxySettings parse_proxy_listing(std::string_view listing);

/// Whether the settings route web or SOCKS traffic to the engine's address.
bool desktop_proxy_is_ours(const DesktopProxySettings& settings);

/// The first setting that differs from what turning the proxy on at target (or off) wrote, as
/// a text for the caller; nullopt when everything stuck.
std::optional<std::string> proxy_settings_mismatch(const DesktopProxySettings& settings,
                                                   bool enable, const HostPort& target);

class GsettingsBackend final : public ProxyBackend {
 public:
  explicit GsettingsBackend(shell::ProcessRunner& tools) : tools_(tools) {}
  ProxyChange set_proxy_enabled(bool enable, std::string_view server) override;
  bool engine_proxy_found() override;
  Result<ProxyReadBack> read_back(const HostPort& target,
                                  const std::vector<std::string>& set_services) override;
  /// The desktop has no services of its own: nothing to do.
  ProxyChange set_on_services(const std::vector<std::string>& services,
                              std::string_view server) override;

 private:
  Result<std::string> run_gsettings(const std::vector<std::string>& args);
  Result<DesktopProxySettings> read_settings();

  shell::ProcessRunner& tools_;
};

}  // namespace orvyn::sysproxy
