// The proxy guard: while the host has the system proxy pointing at the engine
// (plain mode, connected), it watches the settings and puts them back when
// another program or the user changes them, at most kMaxReapplies times within
// kReapplyWindow on the host's clock; past that it stops and the page tells the
// user that another program keeps changing the proxy. On macOS it also gives
// the proxy to network services that come up after the set (a USB adapter, a
// phone's hotspot), which would otherwise carry traffic around the engine.
//
// Every step that decides or writes runs on the main thread, as the proxy
// commands and the exit hook do, so a disconnect or quit (which stops the guard
// first) is never followed by a re-apply; reading back runs on the blocking pool
// and its answer counts only if no set or clear came in between.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "sysproxy/guard_rules.h"
#include "sysproxy/proxy_watch.h"
#include "sysproxy/system_proxy.h"

namespace orvyn::sysproxy {

class ProxyGuard {
 public:
  struct Seams {
    /// The settings backend (the platform's; tests hand in others).
    std::function<std::unique_ptr<ProxyBackend>(shell::ProcessRunner&)> backend;
    /// What tells the guard to look again (the platform's watch).
    std::function<std::unique_ptr<ProxyWatch>(shell::ProcessRunner&, ChangeCallback)> watch;
    /// Told on the main thread when the guard gives up.
    std::function<void(shell::App&)> gave_up;
  };
  /// The platform's backend and watch; giving up tells nobody.
  ProxyGuard();
  explicit ProxyGuard(Seams seams);
  ~ProxyGuard();
  ProxyGuard(const ProxyGuard&) = delete;
  ProxyGuard& operator=(const ProxyGuard&) = delete;

  /// The host pointed the proxy at server on these services: guard it from now on.
  void activate(shell::App& app, std::string server, std::vector<std::string> services);
  /// A clear (disconnect, TUN), the engine's end: nothing is set again from now on.
  void deactivate();
  /// Quitting: deactivates, and no later set activates the guard again.
  void shut_down();
  /// Something may have changed: reads back on the pool, then repairs on the main thread.
  void check(shell::App& app);

  [[nodiscard]] bool active() const { return active_; }
  /// A read-back is under way or asked for.
  [[nodiscard]] bool checking() const { return checking_ || again_; }
  /// Whether the guard gave up since its last activation.
  [[nodiscard]] bool gave_up() const { return gave_up_; }
  /// The services the guard keeps pointed at the engine (macOS).
  [[nodiscard]] const std::vector<std::string>& services() const { return services_; }

 private:
  void finish(shell::App& app, std::uint64_t revision, Result<ProxyReadBack> reading);
  void repair(shell::App& app, const ProxyReadBack& reading);

  Seams seams_;
  bool active_ = false;
  bool closed_ = false;
  bool gave_up_ = false;
  bool checking_ = false;
  bool again_ = false;
  /// Changes with every activation, deactivation and write of the guard's own: a read-back taken
  /// before one of them is stale.
  std::uint64_t revision_ = 0;
  std::string server_;
  std::vector<std::string> services_;
  ReapplyLimit limit_;
  std::unique_ptr<ProxyWatch> watch_;
};

}  // namespace orvyn::sysproxy
