// The engine supervisor's managed state: three slots, each behind its own
// mutex. No operation here holds two of them at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/child_process.h"
#include "singbox/pid_probe.h"

namespace orvyn::singbox {

class SingboxState {
 public:
  /// Every slot empty. The probe tests a root engine's process id (tests inject a fake).
  explicit SingboxState(PidProbe probe = signal_zero_probe) : probe_(std::move(probe)) {}
  SingboxState(const SingboxState&) = delete;
  SingboxState& operator=(const SingboxState&) = delete;

  // `child`: the plain-mode engine.
  /// Drops any handle still there and stores the new one.
  void replace_child(std::unique_ptr<shell::ChildHandle> handle);
  /// Takes the handle out and, when there was one, kills the process (SIGKILL) while the slot is
  /// held; the kill's outcome is ignored.
  void kill_child();
  /// Removes the handle when it belongs to this process id; true when it did.
  bool clear_child_if(std::uint32_t pid);
  [[nodiscard]] std::optional<std::uint32_t> child_pid();

  // `last_error`: the latest reason why the engine failed.
  [[nodiscard]] std::optional<std::string> last_error();
  void clear_last_error();
  /// Runs fn on the slot while it is held.
  template <class F>
  void update_last_error(F&& fn) {
    std::lock_guard lock(last_error_mu_);
    fn(last_error_);
  }

  // `tun_pid`: the root engine of TUN mode.
  void set_tun_pid(std::uint32_t pid);
  std::optional<std::uint32_t> take_tun_pid();
  /// The recorded id when its process is alive; a dead one is removed. Probes under the slot.
  std::optional<std::uint32_t> live_tun_pid();

  /// `macos_pid_alive` with this state's probe.
  bool pid_alive(std::uint32_t pid) const;

 private:
  PidProbe probe_;
  std::mutex child_mu_;
  std::unique_ptr<shell::ChildHandle> child_;
  std::mutex last_error_mu_;
  std::optional<std::string> last_error_;
  std::mutex tun_pid_mu_;
  std::optional<std::uint32_t> tun_pid_;
};

}  // namespace orvyn::singbox
