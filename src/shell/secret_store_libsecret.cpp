// The credential store on Linux: the desktop's Secret Service (GNOME Keyring,
// KWallet, KeePassXC) through libsecret. Items carry the attributes
// "application", "store" and "key" and live in the default collection.
//
// Each call runs on a thread of its own with libsecret's blocking API and a
// cancellable; the caller waits at most the time limit, then cancels. A
// Secret Service that does not answer even then is abandoned to its thread.
//
// What the caller gets:
// - no session bus, no Secret Service, an error of the service: the error's text;
// - a locked collection: the service is asked to unlock it (its own prompt);
//   when it stays locked, "the credential store is locked";
// - no default collection: a write asks the service to create one (its own
//   prompt); a read finds nothing;
// - no answer within the limit: "the credential store did not answer within {} s".
#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/core.h>

#include "shell/secret_store.h"

namespace orvyn::shell {
namespace {

// A cancelled call should come back at once; this is how long it may take to.
constexpr std::chrono::milliseconds kCancelGrace{2'000};

constexpr const char* kLocked = "the credential store is locked";

std::string take_error_text(GError* err) {
  std::string text = err != nullptr && err->message != nullptr ? err->message : "unknown error";
  if (g_error_matches(err, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
    text = kLocked;
  }
  g_clear_error(&err);
  return text;
}

class ItemList {
 public:
  explicit ItemList(GList* items) : items_(items) {}
  ~ItemList() { g_list_free_full(items_, g_object_unref); }
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  [[nodiscard]] GList* get() const { return items_; }

 private:
  GList* items_;
};

// What names this application's items; shared with the call threads, which may outlive the store.
struct Schema {
  explicit Schema(const std::string& app) : application(app), name(app + ".Credential") {
    schema.name = name.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"store", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[2] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[3] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  }
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;

  [[nodiscard]] GHashTable* attributes(const SecretKey& key) const {
    GHashTable* attrs = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attrs, g_strdup("application"), g_strdup(application.c_str()));
    g_hash_table_insert(attrs, g_strdup("store"), g_strdup(key.store.c_str()));
    g_hash_table_insert(attrs, g_strdup("key"), g_strdup(key.key.c_str()));
    return attrs;
  }

  std::string application;
  std::string name;
  SecretSchema schema{};
};

Result<std::unique_ptr<ItemList>> search(const Schema& s, const SecretKey& key, bool load_secrets,
                                         GCancellable* c) {
  GHashTable* attrs = s.attributes(key);
  int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
  if (load_secrets) {
    flags |= SECRET_SEARCH_LOAD_SECRETS;
  }
  GError* err = nullptr;
  GList* items = secret_service_search_sync(nullptr, &s.schema, attrs,
                                            static_cast<SecretSearchFlags>(flags), c, &err);
  g_hash_table_unref(attrs);
  if (err != nullptr) {
    g_list_free_full(items, g_object_unref);
    return Err(take_error_text(err));
  }
  return std::make_unique<ItemList>(items);
}

// The secret (raw bytes) of the newest unlocked item; an error when only locked ones exist.
Result<std::optional<std::string>> lookup_now(const Schema& s, const SecretKey& key,
                                              GCancellable* c) {
  auto found = search(s, key, true, c);
  if (!found) {
    return std::move(found).take_error();
  }
  SecretItem* newest = nullptr;
  bool locked = false;
  for (GList* l = (*found)->get(); l != nullptr; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    if (secret_item_get_locked(item)) {
      locked = true;
      continue;
    }
    if (newest == nullptr || secret_item_get_modified(item) > secret_item_get_modified(newest)) {
      newest = item;
    }
  }
  if (newest == nullptr) {
    if (locked) {
      return Err(kLocked);
    }
    return std::optional<std::string>();
  }
  SecretValue* value = secret_item_get_secret(newest);
  if (value == nullptr) {
    // Its secret was not handed out: the item is locked after all (a stale lock state).
    return Err(kLocked);
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string secret(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  secret_value_unref(value);
  return std::optional<std::string>(std::move(secret));
}

Result<bool> store_now(const Schema& s, const SecretKey& key, const std::string& secret,
                       GCancellable* c) {
  GHashTable* attrs = s.attributes(key);
  std::string label = fmt::format("{} {}", s.application, key.key);
  GError* err = nullptr;
  gboolean ok = secret_password_storev_sync(&s.schema, attrs, SECRET_COLLECTION_DEFAULT,
                                            label.c_str(), secret.c_str(), c, &err);
  g_hash_table_unref(attrs);
  if (!ok) {
    return Err(take_error_text(err));
  }
  return true;
}

Result<bool> remove_now(const Schema& s, const SecretKey& key, GCancellable* c) {
  auto found = search(s, key, false, c);
  if (!found) {
    return std::move(found).take_error();
  }
  bool removed = false;
  for (GList* l = (*found)->get(); l != nullptr; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    if (secret_item_get_locked(item)) {
      return Err(kLocked);
    }
    GError* err = nullptr;
    if (!secret_item_delete_sync(item, c, &err)) {
      return Err(take_error_text(err));
    }
    removed = true;
  }
  return removed;
}

class LibsecretStore final : public SecretStore {
 public:
  LibsecretStore(const std::string& application, std::chrono::milliseconds limit)
      : schema_(std::make_shared<const Schema>(application)), limit_(limit) {}

  Result<std::optional<std::string>> lookup(const SecretKey& key) override {
    return bounded<std::optional<std::string>>(
        [s = schema_, key](GCancellable* c) { return lookup_now(*s, key, c); });
  }

  Status store(const SecretKey& key, const std::string& secret) override {
    auto r = bounded<bool>(
        [s = schema_, key, secret](GCancellable* c) { return store_now(*s, key, secret, c); });
    if (!r) {
      return std::move(r).take_error();
    }
    return Ok();
  }

  Result<bool> remove(const SecretKey& key) override {
    return bounded<bool>([s = schema_, key](GCancellable* c) { return remove_now(*s, key, c); });
  }

 private:
  // Runs work on a thread of its own and waits at most the limit (plus a short grace after
  // cancelling). The thread owns what it uses, so an abandoned call harms nothing.
  template <class T, class F>
  Result<T> bounded(F work) {
    struct Shared {
      std::mutex mu;
      std::condition_variable cv;
      std::optional<Result<T>> result;
      GCancellable* cancellable = g_cancellable_new();
      Shared() = default;
      Shared(const Shared&) = delete;
      Shared& operator=(const Shared&) = delete;
      ~Shared() { g_object_unref(cancellable); }
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work = std::move(work)]() mutable {
      Result<T> r = work(shared->cancellable);
      {
        std::lock_guard lock(shared->mu);
        shared->result.emplace(std::move(r));
      }
      shared->cv.notify_all();
    }).detach();

    std::unique_lock lock(shared->mu);
    auto done = [&] { return shared->result.has_value(); };
    if (shared->cv.wait_for(lock, limit_, done)) {
      return std::move(*shared->result);
    }
    g_cancellable_cancel(shared->cancellable);
    // A call that completed just as it was cancelled did its work: its answer stands. One that
    // ended as cancelled reports the time limit.
    if (shared->cv.wait_for(lock, kCancelGrace, done) && shared->result->ok()) {
      return std::move(*shared->result);
    }
    return Err(fmt::format("the credential store did not answer within {} s",
                           static_cast<double>(limit_.count()) / 1000.0));
  }

  std::shared_ptr<const Schema> schema_;
  std::chrono::milliseconds limit_;
};

}  // namespace

std::shared_ptr<SecretStore> make_system_secret_store(const std::string& application,
                                                      std::chrono::milliseconds limit) {
  return std::make_shared<LibsecretStore>(application, limit);
}

}  // namespace orvyn::shell
