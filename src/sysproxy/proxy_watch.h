// How the proxy guard learns that the settings may have changed: a watch of the
// desktop's settings where the platform offers one (GSettings on Linux), else a
// read-back every few seconds (networksetup on macOS has no notification). A
// watch only says "look again"; the guard reads back itself.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "shell/process_runner.h"
#include "sysproxy/guard_rules.h"

namespace orvyn::sysproxy {

/// Watches while it lives; destroying it stops every thread and tool it started.
class ProxyWatch {
 public:
  virtual ~ProxyWatch() = default;
};

/// Called from the watch's own threads whenever the settings may have changed.
using ChangeCallback = std::function<void()>;

/// Calls changed every interval until destroyed.
std::unique_ptr<ProxyWatch> start_poll_watch(
    ChangeCallback changed, std::chrono::milliseconds interval = kProxyPollInterval);

/// The schemas of the desktop's proxy settings that turning the proxy on writes.
inline constexpr std::array<std::string_view, 4> kWatchedSchemas = {
    "org.gnome.system.proxy", "org.gnome.system.proxy.http", "org.gnome.system.proxy.https",
    "org.gnome.system.proxy.socks"};

/// Linux (settings_watch_linux.cpp): the schemas watched inside this process through GSettings,
/// whatever backend it uses (dconf on a desktop); every change of a key calls changed. Where a
/// schema is not installed, the watch falls back to calling changed every poll_interval.
std::unique_ptr<ProxyWatch> start_desktop_settings_watch(
    ChangeCallback changed, std::chrono::milliseconds poll_interval = kProxyPollInterval);

/// The platform's watch (defined by the platform's file): GSettings on Linux, a read-back every
/// kProxyPollInterval on macOS.
std::unique_ptr<ProxyWatch> platform_proxy_watch(shell::ProcessRunner& tools,
                                                 ChangeCallback changed);

}  // namespace orvyn::sysproxy
