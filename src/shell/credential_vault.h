// The account credentials of a key-value store ("accountAuthData",
// "accountClientToken"): never in the store's file, but in the system's
// credential store, filed under the store's name and the key.
//
// - A value that an earlier version left in the file is moved to the credential
//   store at its first read and then removed from the file (kept there while the
//   credential store cannot take it, so nothing is lost).
// - Values are cached in memory for the life of the process, so a read after a
//   write sees the write at once.
// - When the credential store cannot be reached (no service, locked, no answer
//   in time), writes are kept in memory only: they last until the program ends
//   and are never written to the file. Reads that fail give "absent" and are
//   tried again next time. This is logged once.
// - Calls to the credential store run one at a time, in call order, on the
//   blocking pool; answers come back on the main thread. Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "shell/secret_store.h"
#include "shell/store_file.h"

namespace orvyn::shell {

class CredentialVault : public std::enable_shared_from_this<CredentialVault> {
 public:
  /// The credential keys, in the order listings show them.
  static const std::vector<std::string>& credential_keys();
  static bool is_credential_key(std::string_view key);

  /// `file` must outlive the vault; `store` is the store's name.
  CredentialVault(App& app, std::shared_ptr<SecretStore> secrets, StoreFile& file,
                  std::string store);

  /// The value, or nullopt when there is none (or it cannot be read now).
  void get(const std::string& key, std::function<void(std::optional<Json>)> done);
  /// Stores the value (an empty text or null removes the secret). Fails only when an old copy
  /// cannot be removed from the file.
  void set(const std::string& key, Json value, std::function<void(Status)> done);
  /// Removes the value; answers whether there was one.
  void remove(const std::string& key, std::function<void(Result<bool>)> done);
  /// Removes every credential (the caller clears the file).
  void clear(std::function<void()> done);
  /// The credentials that exist, in key order.
  void present(std::function<void(std::vector<std::pair<std::string, Json>>)> done);

 private:
  using Step = std::function<void(const std::function<void()>& finished)>;

  void enqueue(Step step);
  void run_next();
  void migrate(const std::string& key, const Json& legacy,
               std::function<void(std::optional<Json>)> done);
  // Stores value, or removes the secret for an empty text or null, off the main thread.
  void persist(const std::string& key, const Json& value, std::function<void(Status)> then);
  void remove_secret(const std::string& key, std::function<void(Result<bool>)> then);
  void present_from(std::size_t index,
                    const std::shared_ptr<std::vector<std::pair<std::string, Json>>>& out,
                    std::function<void(std::vector<std::pair<std::string, Json>>)> done);
  template <class R>
  void off_main(std::function<R(SecretStore&)> call, std::function<void(R)> then);
  void note_unavailable(const std::string& error);
  [[nodiscard]] SecretKey secret_key(const std::string& key) const { return {store_, key}; }

  App& app_;
  std::shared_ptr<SecretStore> secrets_;
  StoreFile& file_;
  std::string store_;
  // Keys whose value is known in this process: the value, or nullopt for none.
  std::map<std::string, std::optional<Json>, std::less<>> known_;
  std::deque<Step> queue_;
  bool busy_ = false;
  bool warned_ = false;
};

}  // namespace orvyn::shell
