// The way out of the event loop, shared by the program's own exit requests (the tray's quit, a
// signal) and the system's (Cmd-Q, the Dock's Quit, log-out and shut-down). Both run the host's
// exit hook exactly once: system proxy off, engine ended. Main thread only.
#pragma once

#include <optional>

#include "shell/app.h"

namespace orvyn::shell {

/// The answer to the system's request to terminate (applicationShouldTerminate:).
enum class TerminateReply {
  Now,    // the clean-up has run: end now
  Later,  // the clean-up is queued or running; the shell replies once it has run
};

class ExitSequence {
 public:
  explicit ExitSequence(RunEventHandler hook) : hook_(std::move(hook)) {}

  /// The program asks to exit. The hook sees the request and may cancel one without a code;
  /// otherwise it sees the exit and runs its clean-up. Answers true when the clean-up has run
  /// and the shell should end its loop with exit_code(); false when the request was cancelled or
  /// the program is already on its way out.
  bool request(App& app, std::optional<int> code);

  struct SystemAnswer {
    TerminateReply reply = TerminateReply::Later;
    bool start_cleanup = false;  // queue finish_system_request, then reply to the system
  };
  /// The system asks to terminate. A log-out must not be held up by a hook that cancels, so
  /// the request carries exit code 0 and is never cancelled: the first time the clean-up is
  /// queued (Later), once it has run the answer is Now.
  SystemAnswer system_request();
  /// Runs the clean-up the system's request queued (nothing when it already ran).
  void finish_system_request(App& app);

  /// From the moment the exit hook starts its clean-up: windows may close, nothing is cancelled.
  [[nodiscard]] bool exiting() const { return phase_ >= Phase::CleaningUp; }
  [[nodiscard]] bool done() const { return phase_ == Phase::Done; }
  [[nodiscard]] int exit_code() const { return exit_code_; }

 private:
  enum class Phase { Running, Queued, CleaningUp, Done };
  void clean_up(App& app, std::optional<int> code);

  RunEventHandler hook_;
  Phase phase_ = Phase::Running;
  int exit_code_ = 0;
};

}  // namespace orvyn::shell
