// The system's credential store (the Secret Service on Linux, the keychain on
// macOS) as the key-value store facility uses it: secrets filed under a store
// name and a key. Every call may block (an unlock prompt, a daemon that does
// not answer): call it off the main thread. Each backend bounds every call
// with its own time limit.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "lib/result.h"

namespace orvyn::shell {

/// How long one call to the system's credential store may take, an unlock prompt included.
inline constexpr std::chrono::milliseconds kSecretCallLimit{30'000};

/// Where a secret is filed: the key-value store's name ("settings.json") and the key.
struct SecretKey {
  std::string store;
  std::string key;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  /// The secret filed under key, or nullopt when there is none. Fails when the credential store
  /// cannot be reached, stays locked, or does not answer within the time limit.
  virtual Result<std::optional<std::string>> lookup(const SecretKey& key) = 0;
  /// Files the secret under key, replacing an earlier one.
  virtual Status store(const SecretKey& key, const std::string& secret) = 0;
  /// Removes the secret filed under key; answers whether there was one.
  virtual Result<bool> remove(const SecretKey& key) = 0;
};

/// For a shell without a credential store: every call fails with `reason`.
class UnavailableSecretStore final : public SecretStore {
 public:
  explicit UnavailableSecretStore(std::string reason) : reason_(std::move(reason)) {}
  Result<std::optional<std::string>> lookup(const SecretKey&) override { return Err(reason_); }
  Status store(const SecretKey&, const std::string&) override { return Err(reason_); }
  Result<bool> remove(const SecretKey&) override { return Err(reason_); }

 private:
  std::string reason_;
};

/// The platform's credential store for this application (`application` names its items),
/// each call bounded by `limit`. Defined by the platform's backend file.
std::shared_ptr<SecretStore> make_system_secret_store(
    const std::string& application, std::chrono::milliseconds limit = kSecretCallLimit);

}  // namespace orvyn::shell
