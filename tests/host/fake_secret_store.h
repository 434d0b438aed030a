// A credential store in memory for host tests: records calls, can be made
// unreachable, and can hold every call until the test releases it.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "shell/secret_store.h"

namespace orvyn::testing {

class FakeSecretStore final : public shell::SecretStore {
 public:
  Result<std::optional<std::string>> lookup(const shell::SecretKey& key) override {
    auto lock = enter("lookup " + key.store + " " + key.key);
    if (!failure_.empty()) {
      return Err(failure_);
    }
    auto it = secrets_.find({key.store, key.key});
    if (it == secrets_.end()) {
      return std::optional<std::string>();
    }
    return std::optional<std::string>(it->second);
  }
  Status store(const shell::SecretKey& key, const std::string& secret) override {
    auto lock = enter("store " + key.store + " " + key.key);
    if (!failure_.empty()) {
      return Err(failure_);
    }
    secrets_[{key.store, key.key}] = secret;
    return Ok();
  }
  Result<bool> remove(const shell::SecretKey& key) override {
    auto lock = enter("remove " + key.store + " " + key.key);
    if (!failure_.empty()) {
      return Err(failure_);
    }
    return secrets_.erase({key.store, key.key}) > 0;
  }

  /// Every later call fails with this text (empty: calls work again).
  void fail_with(std::string text) {
    std::lock_guard lock(mu_);
    failure_ = std::move(text);
  }
  /// Every later call throws this text (empty: calls work again), as a backend that fails
  /// unexpectedly would.
  void throw_with(std::string text) {
    std::lock_guard lock(mu_);
    throws_ = std::move(text);
  }
  /// While held, calls wait inside the store until released.
  void hold() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }
  /// Number of calls waiting in the store.
  int waiting() const {
    std::lock_guard lock(mu_);
    return waiting_;
  }
  std::optional<std::string> secret(const std::string& store, const std::string& key) const {
    std::lock_guard lock(mu_);
    auto it = secrets_.find({store, key});
    return it == secrets_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void put(const std::string& store, const std::string& key, std::string secret) {
    std::lock_guard lock(mu_);
    secrets_[{store, key}] = std::move(secret);
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  void forget_calls() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }

 private:
  std::unique_lock<std::mutex> enter(std::string call) {
    std::unique_lock lock(mu_);
    calls_.push_back(std::move(call));
    ++waiting_;
    cv_.wait(lock, [this] { return !held_; });
    --waiting_;
    if (!throws_.empty()) {
      throw std::runtime_error(throws_);
    }
    return lock;
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::pair<std::string, std::string>, std::string> secrets_;
  std::vector<std::string> calls_;
  std::string failure_;
  std::string throws_;
  bool held_ = false;
  int waiting_ = 0;
};

}  // namespace orvyn::testing
