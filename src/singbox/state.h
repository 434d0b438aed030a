// The engine supervisor's managed state: three slots, each behind its own
// mutex. No operation here holds two of them at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/child_process.h"
#include "singbox/pid_probe.h"

namespace orvyn::singbox {

/// The root engine of a TUN start: the run (its id names the run's files, so a stop reaches its
/// guard) and, once the start confirmed it, the engine's process id.
struct TunRecord {
  std::string run_id;
  std::optional<std::uint32_t> pid;
};

class SingboxState {
 public:
  /// Every slot empty. The probe tests a root engine's process id (tests inject a fake).
  explicit SingboxState(PidProbe probe = signal_zero_probe) : probe_(std::move(probe)) {}
  SingboxState(const SingboxState&) = delete;
  SingboxState& operator=(const SingboxState&) = delete;

  // `child`: the plain-mode engine.
  /// Stores the new handle; one still there is killed first (never left running unrecorded).
  /// Once the program is ending (shut_down) the new engine is killed instead and false returned.
  bool replace_child(std::unique_ptr<shell::ChildHandle> handle);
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

  // `tun_pid`: the root engine of TUN mode, recorded as soon as its wrapper may have run.
  void set_tun_run(std::string run_id, std::optional<std::uint32_t> pid = std::nullopt);
  std::optional<TunRecord> take_tun_run();
  /// Removes the record of this run (a wrapper that did not run); false when another is there.
  bool clear_tun_run_if(const std::string& run_id);
  /// The recorded engine's id when its process is alive; a record whose engine is dead is
  /// removed (its guard ends by itself). A run whose engine was never confirmed stays recorded
  /// but is not running. Probes under the slot.
  std::optional<std::uint32_t> live_tun_pid();

  /// `macos_pid_alive` with this state's probe.
  bool pid_alive(std::uint32_t pid) const;

  // The plain engine ending by itself (not through a stop or a newer start).
  using LostListener = std::function<void(std::uint32_t pid)>;
  /// Told, on the engine's event task, once a recorded plain engine has ended by itself and its
  /// reason is recorded. Set once at start-up, before any engine runs.
  void set_lost_listener(LostListener listener) { lost_listener_ = std::move(listener); }
  void engine_lost(std::uint32_t pid) const {
    if (lost_listener_) {
      lost_listener_(pid);
    }
  }

  // Starts and the end of the program (neither nests with the slots above).
  /// Registers a start in flight; false once the program is ending.
  [[nodiscard]] bool begin_start();
  void end_start();
  /// True once the program is ending: a start in flight gives up at its next step.
  [[nodiscard]] bool closing() const { return closing_.load(); }
  /// At exit: refuses starts from now on, waits up to `wait` for the starts in flight to end
  /// (each records its engine or ends it), then kills the recorded plain engine.
  void shut_down(std::chrono::milliseconds wait);

 private:
  PidProbe probe_;
  LostListener lost_listener_;
  std::mutex child_mu_;
  std::unique_ptr<shell::ChildHandle> child_;
  std::mutex last_error_mu_;
  std::optional<std::string> last_error_;
  std::mutex tun_pid_mu_;
  std::optional<TunRecord> tun_run_;
  std::atomic<bool> closing_{false};
  std::mutex starts_mu_;
  std::condition_variable starts_cv_;
  int starts_ = 0;
};

/// A start in flight for as long as it lives; false when the program is ending.
class StartInFlight {
 public:
  explicit StartInFlight(SingboxState& state) : state_(state), registered_(state.begin_start()) {}
  ~StartInFlight() {
    if (registered_) {
      state_.end_start();
    }
  }
  StartInFlight(const StartInFlight&) = delete;
  StartInFlight& operator=(const StartInFlight&) = delete;
  explicit operator bool() const { return registered_; }

 private:
  SingboxState& state_;
  bool registered_;
};

}  // namespace orvyn::singbox
