// The named-command table: a call carries a name and a JSON object of
// arguments and resolves with a JSON value or rejects with a text.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "lib/args.h"
#include "lib/result.h"
#include "shell/app.h"

namespace orvyn {

/// Receives the outcome of one call, always on the main thread.
using Responder = std::function<void(Result<Json>)>;

class Dispatcher {
 public:
  using Handler = std::function<Result<Json>(shell::App&, const Args&)>;
  /// Starts on the main thread and answers later through the responder, exactly once and on the
  /// main thread. The arguments live only during the call: copy what is needed later.
  using DeferredHandler = std::function<void(shell::App&, const Args&, Responder)>;

  /// A command that runs to completion on the main thread.
  void add_sync(std::string name, Handler handler);
  /// A command that runs on the blocking pool; its answer comes back on the main thread.
  void add_async(std::string name, Handler handler);
  /// A command that starts on the main thread and answers when its own work is done (work that
  /// must not hold the main thread runs elsewhere and comes back to it).
  void add_deferred(std::string name, DeferredHandler handler);

  /// Routes one call (names match exactly). Returns false, without calling reply, when no
  /// command has this name.
  bool dispatch(shell::App& app, const std::string& name, Json args, Responder reply) const;

  [[nodiscard]] bool contains(std::string_view name) const;
  [[nodiscard]] std::vector<std::string> names() const;

 private:
  enum class Kind { Sync, Async, Deferred };
  struct Entry {
    Handler handler;
    DeferredHandler deferred;
    Kind kind = Kind::Sync;
  };
  void add(std::string name, Entry&& entry);
  std::map<std::string, Entry, std::less<>> commands_;
};

/// The shell's answer for a name that no command has.
std::string command_not_found_text(std::string_view name);

/// The managed T for a command, or the shell's error text when T is not registered.
template <class T>
Result<T*> managed_state(shell::App& app, std::string_view command) {
  if (T* s = app.state<T>()) {
    return s;
  }
  return Err(fmt::format(
      "state not managed for field `state` on command `{}`. You must call `.manage()` before "
      "using this command",
      command));
}

/// Serialises a handler's success without a value.
inline Result<Json> json_null() {
  return Json(nullptr);
}

}  // namespace orvyn
