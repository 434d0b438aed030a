#include "lib/dispatcher.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

namespace orvyn {
namespace {

// A handler's failure is an answer: an exception (a failed allocation, say) never ends the
// program, and the caller still hears back.
Result<Json> run_handler(const Dispatcher::Handler& handler, shell::App& app, const Args& args) {
  try {
    return handler(app, args);
  } catch (const std::exception& e) {
    return Err(e.what());
  } catch (...) {
    return Err("unknown error");
  }
}

// A deferred handler answers exactly once. One that throws before it has answered is answered
// with the exception's text; anything it would still send after that is dropped.
void run_deferred(const Dispatcher::DeferredHandler& handler, shell::App& app, const Args& args,
                  Responder reply) {
  auto answered = std::make_shared<bool>(false);
  auto target = std::make_shared<Responder>(std::move(reply));
  Responder once = [answered, target](Result<Json> result) {
    if (*answered) {
      return;
    }
    *answered = true;
    (*target)(std::move(result));
  };
  try {
    handler(app, args, once);
  } catch (const std::exception& e) {
    once(Err(e.what()));
  } catch (...) {
    once(Err("unknown error"));
  }
}

}  // namespace

void Dispatcher::add_sync(std::string name, Handler handler) {
  add(std::move(name), Entry{.handler = std::move(handler), .kind = Kind::Sync});
}

void Dispatcher::add_async(std::string name, Handler handler) {
  add(std::move(name), Entry{.handler = std::move(handler), .kind = Kind::Async});
}

void Dispatcher::add_deferred(std::string name, DeferredHandler handler) {
  add(std::move(name), Entry{.deferred = std::move(handler), .kind = Kind::Deferred});
}

void Dispatcher::add(std::string name, Entry&& entry) {
  auto [it, inserted] = commands_.try_emplace(std::move(name), std::move(entry));
  if (!inserted) {
    std::fprintf(stderr, "command %s is registered twice\n", it->first.c_str());
    std::abort();
  }
}

bool Dispatcher::dispatch(shell::App& app, const std::string& name, Json args,
                          Responder reply) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) {
    return false;
  }
  const Entry& entry = it->second;
  if (entry.kind == Kind::Sync) {
    Args a(it->first, args);
    reply(run_handler(entry.handler, app, a));
    return true;
  }
  if (entry.kind == Kind::Deferred) {
    Args a(it->first, args);
    run_deferred(entry.deferred, app, a, std::move(reply));
    return true;
  }
  // The task owns copies of what it needs; the answer is marshalled back to the main loop.
  auto shared_reply = std::make_shared<Responder>(std::move(reply));
  auto spawned = app.pool().spawn([&app, handler = entry.handler, command = it->first,
                                   args = std::move(args), shared_reply]() mutable {
    Args a(command, args);
    auto result = std::make_shared<Result<Json>>(run_handler(handler, app, a));
    app.run_on_main([shared_reply, result] { (*shared_reply)(std::move(*result)); });
  });
  if (!spawned) {
    (*shared_reply)(std::move(spawned).take_error());
  }
  return true;
}

bool Dispatcher::contains(std::string_view name) const {
  return commands_.contains(name);
}

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> out;
  out.reserve(commands_.size());
  for (const auto& [name, entry] : commands_) {
    out.push_back(name);
  }
  return out;
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("command {} not found", name);
}

}  // namespace orvyn
