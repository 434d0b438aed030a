// The shell facilities the page may call besides the host's commands: the
// key-value store, the URL opener and the log. Their names start with
// "plugin:"; any other facility call (running a program, for one) is refused.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "lib/dispatcher.h"
#include "shell/credential_vault.h"
#include "shell/secret_store.h"
#include "shell/store_file.h"

namespace orvyn::shell {

inline constexpr std::string_view kFacilityPrefix = "plugin:";

/// A store and the keeper of its account credentials.
struct OpenStore {
  StoreFile* file;
  CredentialVault* vault;
};

/// The open stores, by name, in the per-user data folder. The account credentials of every store
/// live in the system's credential store instead of the file. Main thread only.
class StoreFacility {
 public:
  /// Without a credential store: account credentials live in memory only.
  StoreFacility();
  explicit StoreFacility(std::shared_ptr<SecretStore> secrets);

  /// The store with this name, opened on first use.
  Result<StoreFile*> open(App& app, std::string_view name);
  /// The same, with the keeper of its credentials.
  Result<OpenStore> open_store(App& app, std::string_view name);

 private:
  struct Entry {
    std::unique_ptr<StoreFile> file;
    std::shared_ptr<CredentialVault> vault;
  };
  std::shared_ptr<SecretStore> secrets_;
  std::map<std::string, Entry, std::less<>> stores_;
};

/// Opens an address with the system's default handler.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual Status open_url(App& app, const std::string& url) = 0;
};

/// Hands the address to the desktop's opener tool (/usr/bin/open on macOS, xdg-open on Linux),
/// started detached: the call answers once the tool has started.
class ToolUrlOpener final : public UrlOpener {
 public:
  Status open_url(App& app, const std::string& url) override;
};

/// The opener registered as managed state.
struct OpenerFacility {
  std::unique_ptr<UrlOpener> impl;
};

/// Registers the granted facility calls.
void install_facilities(Dispatcher& facilities);

/// The answer for a facility call that is not granted.
std::string facility_refused_text(std::string_view name);

/// Routes one call from the page: "plugin:" names to the granted facilities (others are refused),
/// every other name to the host's commands (unknown ones are not found).
void route_call(App& app, const Dispatcher& commands, const Dispatcher& facilities,
                const std::string& name, Json args, Responder reply);

}  // namespace orvyn::shell
