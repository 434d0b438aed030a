#include "shell/exit_sequence.h"

#include "lib/log.h"

namespace orvyn::shell {

bool ExitSequence::request(App& app, std::optional<int> code) {
  if (phase_ != Phase::Running) {
    return false;
  }
  RunEvent requested{RunEvent::Kind::ExitRequested, code, false};
  if (hook_) {
    hook_(app, requested);
  }
  if (requested.prevent_exit) {
    return false;
  }
  clean_up(app, code);
  return true;
}

ExitSequence::SystemAnswer ExitSequence::system_request() {
  switch (phase_) {
    case Phase::Running:
      phase_ = Phase::Queued;
      return {TerminateReply::Later, true};
    case Phase::Queued:
    case Phase::CleaningUp:
      return {TerminateReply::Later, false};
    case Phase::Done:
      break;
  }
  return {TerminateReply::Now, false};
}

void ExitSequence::finish_system_request(App& app) {
  if (phase_ != Phase::Queued) {
    return;
  }
  RunEvent requested{RunEvent::Kind::ExitRequested, 0, false};
  if (hook_) {
    hook_(app, requested);
  }
  if (requested.prevent_exit) {
    log::warn(log::kLib, "an exit the system asked for cannot be cancelled");
  }
  clean_up(app, 0);
}

void ExitSequence::clean_up(App& app, std::optional<int> code) {
  phase_ = Phase::CleaningUp;
  exit_code_ = code.value_or(0);
  RunEvent exiting{RunEvent::Kind::Exit, code, false};
  if (hook_) {
    hook_(app, exiting);
  }
  phase_ = Phase::Done;
}

}  // namespace orvyn::shell
