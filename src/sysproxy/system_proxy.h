// The system proxy controller: points the machine's web, secure-web and SOCKS
// proxies at the engine's mixed port, turns them off again, remembers whether
// the host itself set them, undoes them at exit and, at start-up, undoes a
// setting that an earlier run left behind. The platform's settings are changed
// through a backend (networksetup on macOS, gsettings on Linux).
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dispatcher.h"
#include "lib/result.h"
#include "shell/process_runner.h"

namespace orvyn::sysproxy {

/// The engine's mixed inbound: the address the UI layer passes and the stale check looks for.
inline constexpr std::string_view kEngineProxyAddress = "127.0.0.1:15490";

/// Always set together with the proxies, in this order.
inline constexpr std::array<std::string_view, 6> kBypassList = {
    "127.0.0.1", "localhost", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "*.local",
};

// Texts for the command caller.
inline constexpr std::string_view kBlankServer = "proxy server 不能为空";
inline constexpr std::string_view kNoService = "未找到可配置的网络服务";
/// "proxy server 格式错误: {}" with the server.
std::string bad_server_text(std::string_view server);
/// "设置系统代理失败（{}）: {}" with the first failing service and its failure.
std::string service_failed_text(std::string_view service, std::string_view failure);

/// Whether the host has pointed the system proxy at the engine and not cleared it since.
/// The mutex is held only to read or write the flag, never while a tool runs.
class SystemProxyState {
 public:
  [[nodiscard]] bool enabled() const {
    std::lock_guard lock(mu_);
    return enabled_;
  }
  void set_enabled(bool value) {
    std::lock_guard lock(mu_);
    enabled_ = value;
  }

 private:
  mutable std::mutex mu_;
  bool enabled_ = false;
};

struct HostPort {
  std::string_view host;
  std::string_view port;
};

/// The outcome of turning the proxies on or off.
struct ProxyChange {
  /// Success, or the first failure (the other services were still changed).
  Status status;
  /// Some proxy setting was actually changed, even when status is a failure.
  bool changed = false;
  /// The network services whose every command succeeded, in order (macOS; empty on Linux, where
  /// the desktop has one set of settings).
  std::vector<std::string> services;
};

/// What the platform's settings hold now, compared with what turning the proxy on wrote.
struct ProxyReadBack {
  /// Every setting the proxy step made still holds (on the services it set).
  bool ours = true;
  /// The first setting that no longer holds, for the log.
  std::string mismatch;
  /// Enabled network services that the proxy step did not set: they came up later (macOS).
  std::vector<std::string> new_services;
};

/// Where the proxy settings live on this platform.
class ProxyBackend {
 public:
  virtual ~ProxyBackend() = default;
  /// Enabling: points the web, secure-web and SOCKS proxies of every enabled network service at
  /// server (host and port joined by a colon, already trimmed) and sets the bypass list.
  /// Disabling: turns the three proxies off, leaving servers, ports and bypass list as they are.
  virtual ProxyChange set_proxy_enabled(bool enable, std::string_view server) = 0;
  /// Whether some service's web or SOCKS proxy is still on at the engine's address. A failed
  /// look-up counts as none.
  virtual bool engine_proxy_found() = 0;
  /// Reads back the settings that turning the proxy on at target wrote on set_services (the
  /// services of that change); also names enabled services that it did not reach.
  virtual Result<ProxyReadBack> read_back(const HostPort& target,
                                          const std::vector<std::string>& set_services) = 0;
  /// Turns the proxy on at server on these services only (services that came up later).
  virtual ProxyChange set_on_services(const std::vector<std::string>& services,
                                      std::string_view server) = 0;
};

/// Runs a settings tool. Fails with the system's text when it cannot start, and with its trimmed
/// standard error when it exits unsuccessfully; otherwise gives its standard output (UTF-8 with
/// replacement, untrimmed).
Result<std::string> run_settings_tool(shell::ProcessRunner& tools, shell::Tool tool,
                                      const std::vector<std::string>& args);

/// The backend of the platform the program was built for, running its tool through tools.
std::unique_ptr<ProxyBackend> platform_backend(shell::ProcessRunner& tools);

/// True when the proxy is on and host:port is exactly the engine's address.
bool points_at_engine(bool enabled, std::string_view host, std::string_view port);

/// Splits "host:port" at its last colon (the port is taken as it is); nullopt without a colon.
std::optional<HostPort> split_server(std::string_view server);
/// Where a set points the proxies: empty for a clear, else the split server, or
/// "proxy server 格式错误: {}" when it has no colon.
Result<HostPort> proxy_target(bool enable, std::string_view server);

/// Points the system proxy at server. The flag is set as soon as any service was changed, so
/// that the exit clean-up also undoes a partly failed set. services_set, when given, receives the
/// services that were set.
Status set_system_proxy(ProxyBackend& backend, std::string_view server, SystemProxyState& state,
                        std::vector<std::string>* services_set = nullptr);

/// Turns the system proxy off; the flag is reset only on success.
Status clear_system_proxy(ProxyBackend& backend, SystemProxyState& state);

/// Exit clean-up: turns the proxy off when the flag says the host set it. Logs its failure.
void clear_system_proxy_on_exit(ProxyBackend& backend, SystemProxyState& state);

/// Start-up clean-up: turns the proxies off when an earlier run left them at the engine's address.
/// Does not use the flag. Logs.
void clear_stale_system_proxy_on_startup(ProxyBackend& backend);

/// `set_system_proxy` and `clear_system_proxy` (both synchronous). A set that succeeds starts the
/// proxy guard (when one is managed), a clear stops it before it runs.
void register_commands(Dispatcher& d);

}  // namespace orvyn::sysproxy
