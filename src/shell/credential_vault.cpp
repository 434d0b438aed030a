#include "shell/credential_vault.h"

#include <exception>

#include "lib/log.h"

namespace orvyn::shell {
namespace {

bool removes_secret(const Json& value) {
  return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty());
}

// A call to the credential store that throws (a failed allocation, a backend's own exception)
// answers like one that failed: the queue behind it must go on.
template <class R>
R guarded_call(const std::function<R(SecretStore&)>& call, SecretStore& store) {
  try {
    return call(store);
  } catch (const std::exception& e) {
    return R(Err(e.what()));
  } catch (...) {
    return R(Err("unknown error"));
  }
}

// Secrets are kept as JSON text; one written by something else reads as a text value.
Json decode_secret(const std::string& secret) {
  Json parsed = Json::parse(secret, nullptr, false);
  return parsed.is_discarded() ? Json(secret) : parsed;
}

}  // namespace

const std::vector<std::string>& CredentialVault::credential_keys() {
  static const std::vector<std::string> keys = {"accountAuthData", "accountClientToken"};
  return keys;
}

bool CredentialVault::is_credential_key(std::string_view key) {
  for (const auto& k : credential_keys()) {
    if (k == key) {
      return true;
    }
  }
  return false;
}

CredentialVault::CredentialVault(App& app, std::shared_ptr<SecretStore> secrets, StoreFile& file,
                                 std::string store)
    : app_(app), secrets_(std::move(secrets)), file_(file), store_(std::move(store)) {}

void CredentialVault::get(const std::string& key, std::function<void(std::optional<Json>)> done) {
  if (auto it = known_.find(key); it != known_.end()) {
    done(it->second);
    return;
  }
  if (auto legacy = file_.get(key)) {
    migrate(key, *legacy, std::move(done));
    return;
  }
  auto self = shared_from_this();
  enqueue([self, key, done = std::move(done)](const std::function<void()>& finished) {
    if (auto it = self->known_.find(key); it != self->known_.end()) {
      done(it->second);
      finished();
      return;
    }
    self->off_main<Result<std::optional<std::string>>>(
        [k = self->secret_key(key)](SecretStore& s) { return s.lookup(k); },
        [self, key, done, finished](Result<std::optional<std::string>> r) {
          if (!r) {
            self->note_unavailable(r.error());
            done(std::nullopt);
            finished();
            return;
          }
          std::optional<Json> value;
          if (r->has_value()) {
            value = decode_secret(**r);
          }
          // A write made while the lookup ran is newer than what it found.
          auto [it, inserted] = self->known_.try_emplace(key, std::move(value));
          done(it->second);
          finished();
        });
  });
}

void CredentialVault::migrate(const std::string& key, const Json& legacy,
                              std::function<void(std::optional<Json>)> done) {
  known_[key] = legacy;
  auto self = shared_from_this();
  enqueue([self, key, legacy, done = std::move(done)](const std::function<void()>& finished) {
    self->persist(key, legacy, [self, key, legacy, done, finished](const Status& s) {
      if (!s) {
        // Left in the file until the credential store takes it; nothing new is written there.
        self->note_unavailable(s.error());
      } else if (self->file_.get(key) == legacy) {
        auto removed = self->file_.remove(key);
        if (removed) {
          log::info(log::kLib, "moved {} from {} to the credential store", key, self->store_);
        } else {
          log::warn(log::kLib,
                    "moved {} to the credential store but could not remove it from {}: {}", key,
                    self->store_, removed.error());
        }
      }
      done(legacy);
      finished();
    });
  });
}

void CredentialVault::set(const std::string& key, Json value, std::function<void(Status)> done) {
  // An old clear-text copy goes first, whatever happens to the new value.
  if (file_.has(key)) {
    if (auto removed = file_.remove(key); !removed) {
      done(std::move(removed).take_error());
      return;
    }
  }
  known_[key] = value;
  auto self = shared_from_this();
  enqueue([self, key, value = std::move(value),
           done = std::move(done)](const std::function<void()>& finished) {
    self->persist(key, value, [self, done, finished](const Status& s) {
      if (!s) {
        self->note_unavailable(s.error());
      }
      done(Ok());
      finished();
    });
  });
}

void CredentialVault::remove(const std::string& key, std::function<void(Result<bool>)> done) {
  bool existed = false;
  if (file_.has(key)) {
    if (auto removed = file_.remove(key); !removed) {
      done(std::move(removed).take_error());
      return;
    }
    existed = true;
  }
  if (auto it = known_.find(key); it != known_.end() && it->second.has_value()) {
    existed = true;
  }
  known_[key] = std::nullopt;
  auto self = shared_from_this();
  enqueue([self, key, existed, done = std::move(done)](const std::function<void()>& finished) {
    self->remove_secret(key, [self, existed, done, finished](const Result<bool>& r) {
      if (!r) {
        self->note_unavailable(r.error());
      }
      done(existed || (r.ok() && *r));
      finished();
    });
  });
}

void CredentialVault::clear(std::function<void()> done) {
  for (const auto& key : credential_keys()) {
    known_[key] = std::nullopt;
  }
  auto self = shared_from_this();
  enqueue([self, done = std::move(done)](const std::function<void()>& finished) {
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    *next = [self, done, finished, next](std::size_t i) {
      if (i == credential_keys().size()) {
        auto end = done;
        auto then = finished;
        *next = nullptr;  // breaks the cycle through the capture (and destroys this closure)
        end();
        then();
        return;
      }
      self->remove_secret(credential_keys()[i], [self, next, i](const Result<bool>& r) {
        if (!r) {
          self->note_unavailable(r.error());
        }
        (*next)(i + 1);
      });
    };
    (*next)(0);
  });
}

void CredentialVault::present(std::function<void(std::vector<std::pair<std::string, Json>>)> done) {
  present_from(0, std::make_shared<std::vector<std::pair<std::string, Json>>>(), std::move(done));
}

void CredentialVault::present_from(
    std::size_t index, const std::shared_ptr<std::vector<std::pair<std::string, Json>>>& out,
    std::function<void(std::vector<std::pair<std::string, Json>>)> done) {
  if (index == credential_keys().size()) {
    done(std::move(*out));
    return;
  }
  const std::string& key = credential_keys()[index];
  auto self = shared_from_this();
  get(key, [self, index, out, done = std::move(done), key](std::optional<Json> v) mutable {
    if (v) {
      out->emplace_back(key, std::move(*v));
    }
    self->present_from(index + 1, out, std::move(done));
  });
}

void CredentialVault::persist(const std::string& key, const Json& value,
                              std::function<void(Status)> then) {
  if (removes_secret(value)) {
    remove_secret(key, [then = std::move(then)](const Result<bool>& r) {
      then(r ? Ok() : Status(Err(r.error())));
    });
    return;
  }
  off_main<Status>(
      [k = secret_key(key), text = value.dump()](SecretStore& s) { return s.store(k, text); },
      std::move(then));
}

void CredentialVault::remove_secret(const std::string& key,
                                    std::function<void(Result<bool>)> then) {
  off_main<Result<bool>>([k = secret_key(key)](SecretStore& s) { return s.remove(k); },
                         std::move(then));
}

template <class R>
void CredentialVault::off_main(std::function<R(SecretStore&)> call, std::function<void(R)> then) {
  auto self = shared_from_this();
  auto shared_then = std::make_shared<std::function<void(R)>>(std::move(then));
  auto spawned = app_.pool().spawn([self, call = std::move(call), shared_then] {
    auto result = std::make_shared<R>(guarded_call(call, *self->secrets_));
    self->app_.run_on_main([result, shared_then] { (*shared_then)(std::move(*result)); });
  });
  if (!spawned) {
    // Answered as a credential store that cannot be reached; the queue goes on.
    (*shared_then)(R(std::move(spawned).take_error()));
  }
}

void CredentialVault::enqueue(Step step) {
  queue_.push_back(std::move(step));
  if (!busy_) {
    run_next();
  }
}

void CredentialVault::run_next() {
  if (queue_.empty()) {
    busy_ = false;
    return;
  }
  busy_ = true;
  Step step = std::move(queue_.front());
  queue_.pop_front();
  auto self = shared_from_this();
  step([self] { self->run_next(); });
}

void CredentialVault::note_unavailable(const std::string& error) {
  if (warned_) {
    return;
  }
  warned_ = true;
  log::warn(log::kLib,
            "credential store unavailable: {}; account credentials are kept in memory only until "
            "the program ends",
            error);
}

}  // namespace orvyn::shell
