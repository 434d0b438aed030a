#include "shell/headless/headless_app.h"

namespace orvyn::shell {

HeadlessApp::HeadlessApp(HeadlessOptions options)
    : options_(std::move(options)),
      tools_(std::make_unique<PosixProcessRunner>(options_.tools)),
      children_(std::make_unique<PosixChildProcesses>(options_.sidecar_dir)),
      clock_(options_.clock != nullptr ? options_.clock : &real_clock()),
      window_(options_.with_main_window ? std::make_unique<HeadlessWindow>() : nullptr),
      pool_(std::make_unique<BlockingPool>(std::chrono::seconds(10), options_.thread_starter)) {}

HeadlessApp::~HeadlessApp() {
  pool_.reset();
}

Window* HeadlessApp::window(std::string_view label) {
  return label == kMainWindowLabel ? window_.get() : nullptr;
}

void HeadlessApp::request_exit(std::optional<int> code) {
  queue_.post([this, code] {
    RunEvent requested{RunEvent::Kind::ExitRequested, code, false};
    if (options_.on_run_event) {
      options_.on_run_event(*this, requested);
    }
    if (requested.prevent_exit) {
      return;
    }
    RunEvent exiting{RunEvent::Kind::Exit, code, false};
    if (options_.on_run_event) {
      options_.on_run_event(*this, exiting);
    }
    queue_.quit(code.value_or(0));
  });
}

}  // namespace orvyn::shell
