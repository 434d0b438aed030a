// The macOS backend: every enabled network service through
// /usr/sbin/networksetup, run by absolute path with separate arguments.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "shell/process_runner.h"
#include "sysproxy/system_proxy.h"

namespace orvyn::sysproxy {

/// Runs networksetup. Fails with the system's text when it cannot start, and with its trimmed
/// standard error when it exits unsuccessfully. Succeeds with its standard output (UTF-8 with
/// replacement, untrimmed).
Result<std::string> run_networksetup(shell::ProcessRunner& tools,
                                     const std::vector<std::string>& args);

/// A query of one service (for example "-getwebproxy", "Wi-Fi"): its output, untrimmed.
Result<std::string> networksetup_stdout(shell::ProcessRunner& tools, std::string_view verb,
                                        std::string_view service);

/// The enabled network services in the tool's order (header line and "*"-marked disabled ones
/// left out).
Result<std::vector<std::string>> list_macos_network_services(shell::ProcessRunner& tools);

/// The services of a listing: the header line, blank lines and "*"-marked disabled services left
/// out, the rest trimmed, in order.
std::vector<std::string> parse_network_services(std::string_view listing);

/// Whether a proxy query's output ("Enabled: Yes", "Server: ...", "Port: ...") is on at target.
bool proxy_output_points_at(std::string_view text, const HostPort& target);

/// Whether a proxy query's output is on at the engine's address.
bool macos_proxy_output_is_ours(std::string_view text);

/// The queries that read back what turning a service's proxies on wrote.
inline constexpr std::array<std::string_view, 3> kProxyQueries = {
    "-getwebproxy", "-getsecurewebproxy", "-getsocksfirewallproxy"};

/// The listed services that are not among set_services, in the listing's order.
std::vector<std::string> services_not_set(const std::vector<std::string>& listed,
                                          const std::vector<std::string>& set_services);

class NetworksetupBackend final : public ProxyBackend {
 public:
  explicit NetworksetupBackend(shell::ProcessRunner& tools) : tools_(tools) {}
  ProxyChange set_proxy_enabled(bool enable, std::string_view server) override;
  bool engine_proxy_found() override;
  /// Each set service that is still listed: its web, secure-web and SOCKS proxies. A service that
  /// is gone (an adapter unplugged) is no change of anyone's.
  Result<ProxyReadBack> read_back(const HostPort& target,
                                  const std::vector<std::string>& set_services) override;
  ProxyChange set_on_services(const std::vector<std::string>& services,
                              std::string_view server) override;

 private:
  ProxyChange change_services(bool enable, const std::vector<std::string>& services,
                              const HostPort& target);

  shell::ProcessRunner& tools_;
};

}  // namespace orvyn::sysproxy
