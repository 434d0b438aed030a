// Managed state: one instance per type, registered once at start-up and
// looked up by type from command handlers and hooks.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

namespace orvyn::shell {

/// A readable name of T, e.g. "orvyn::singbox::SingboxState".
template <class T>
std::string type_name() {
  std::string_view p = __PRETTY_FUNCTION__;  // "... [with T = X; ...]"
  auto start = p.find("T = ");
  if (start == std::string_view::npos) {
    return std::string(p);
  }
  start += 4;
  auto end = p.find_first_of(";]", start);
  return std::string(p.substr(start, end - start));
}

/// Stops the process: registering a type twice is a programming error.
[[noreturn]] void fatal_state_already_managed(const std::string& type);

class StateRegistry {
 public:
  /// Registers a T built from the arguments. A second registration of T stops the process with
  /// "state for type '{}' is already being managed".
  template <class T, class... A>
  T& manage(A&&... args) {
    std::lock_guard lock(mu_);
    auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)));
    if (!inserted) {
      fatal_state_already_managed(type_name<T>());
    }
    auto owned = std::make_shared<T>(std::forward<A>(args)...);
    T& ref = *owned;
    it->second = std::move(owned);
    return ref;
  }

  /// The registered T, or nullptr when T is not managed.
  template <class T>
  T* try_get() const {
    std::lock_guard lock(mu_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex mu_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace orvyn::shell
