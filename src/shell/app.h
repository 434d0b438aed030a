// What the host asks of its application shell, as one handle passed to
// command handlers and hooks. The GTK shell and the headless shell (tests and
// the test harness) implement it.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "shell/blocking_pool.h"
#include "shell/child_process.h"
#include "shell/clock.h"
#include "shell/paths.h"
#include "shell/process_runner.h"
#include "shell/state_registry.h"

namespace orvyn::shell {

inline constexpr std::string_view kMainWindowLabel = "main";

/// Events of the event loop that the host's exit hook sees.
struct RunEvent {
  enum class Kind { ExitRequested, Exit };
  Kind kind = Kind::ExitRequested;
  std::optional<int> code;    // ExitRequested: the requested exit code, if any
  bool prevent_exit = false;  // ExitRequested: set to keep running
};

class App;
using RunEventHandler = std::function<void(App&, RunEvent&)>;

class Window {
 public:
  virtual ~Window() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_focus() = 0;
  [[nodiscard]] virtual bool is_visible() const = 0;
};

class App {
 public:
  virtual ~App() = default;

  virtual StateRegistry& states() = 0;
  /// The managed T, or nullptr when T was never registered.
  template <class T>
  T* state() {
    return states().try_get<T>();
  }

  [[nodiscard]] virtual const Paths& paths() const = 0;
  /// The system's tools (pkill, networksetup, ...).
  virtual ProcessRunner& tools() = 0;
  /// Programs shipped beside the executable (the engine).
  virtual ChildProcessFacility& children() = 0;
  virtual Clock& clock() = 0;
  /// The pool for blocking jobs (asynchronous commands, engine output readers).
  virtual BlockingPool& pool() = 0;

  /// The window with this label, or nullptr.
  virtual Window* window(std::string_view label) = 0;
  /// Asks the event loop to end. Without a code the exit hook may cancel the request.
  virtual void request_exit(std::optional<int> code) = 0;
  /// Runs fn on the main thread (the event loop), from any thread.
  virtual void run_on_main(std::function<void()> fn) = 0;
};

}  // namespace orvyn::shell
