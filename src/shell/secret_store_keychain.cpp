// The credential store on macOS: the user's keychain through Security.framework. The system
// calls it makes are declared in shell/apple_security.h, so the macOS cross-compile check
// (scripts/check_macos_core.sh) compiles it with the rest of the core.
//
// Items are generic passwords: service "<application>:<store>" (for example
// "ORVYNJS:settings.json"), account = the key, the secret as the item's data.
//
// Each call runs on a thread of its own; the caller waits at most the time
// limit (the keychain may show its unlock prompt and wait for the user). A
// call still waiting then is abandoned to its thread, which owns what it uses.
//
// What the caller gets:
// - no such item: nothing (lookup) or false (remove);
// - a locked keychain that stays locked, or a refused prompt: "the credential store is locked";
// - any other failure: the system's text for the status (SecCopyErrorMessageString);
// - no answer within the limit: "the credential store did not answer within {} s".
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "shell/apple_security.h"
#include "shell/cf_ref.h"
#include "shell/secret_store.h"

namespace orvyn::shell {
namespace {

constexpr const char* kLocked = "the credential store is locked";

Cf<CFDataRef> cf_data(const std::string& bytes) {
  return Cf<CFDataRef>(CFDataCreate(kCFAllocatorDefault,
                                    reinterpret_cast<const UInt8*>(bytes.data()),
                                    static_cast<CFIndex>(bytes.size())));
}

std::string status_text(OSStatus status) {
  if (status == errSecInteractionNotAllowed || status == errSecAuthFailed ||
      status == errSecUserCanceled) {
    return kLocked;
  }
  Cf<CFStringRef> message(SecCopyErrorMessageString(status, nullptr));
  std::string text = to_utf8(message.get());
  return text.empty() ? fmt::format("keychain error {}", static_cast<int>(status)) : text;
}

// The query that names one item.
struct ItemQuery {
  ItemQuery(const std::string& application, const SecretKey& key)
      : service(cf_string(application + ":" + key.store)),
        account(cf_string(key.key)),
        dict(CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                       &kCFTypeDictionaryValueCallBacks)) {
    CFDictionarySetValue(dict.get(), kSecClass, kSecClassGenericPassword);
    CFDictionarySetValue(dict.get(), kSecAttrService, service.get());
    CFDictionarySetValue(dict.get(), kSecAttrAccount, account.get());
  }
  Cf<CFStringRef> service;
  Cf<CFStringRef> account;
  Cf<CFMutableDictionaryRef> dict;
};

Result<std::optional<std::string>> lookup_now(const std::string& application,
                                              const SecretKey& key) {
  ItemQuery q(application, key);
  CFDictionarySetValue(q.dict.get(), kSecReturnData, kCFBooleanTrue);
  CFDictionarySetValue(q.dict.get(), kSecMatchLimit, kSecMatchLimitOne);
  Cf<CFTypeRef> found;
  OSStatus status = SecItemCopyMatching(q.dict.get(), found.out());
  if (status == errSecItemNotFound) {
    return std::optional<std::string>();
  }
  if (status != errSecSuccess) {
    return Err(status_text(status));
  }
  if (found.get() == nullptr || CFGetTypeID(found.get()) != CFDataGetTypeID()) {
    return std::optional<std::string>(std::string());
  }
  auto data = static_cast<CFDataRef>(found.get());
  const UInt8* bytes = CFDataGetBytePtr(data);
  return std::optional<std::string>(std::string(reinterpret_cast<const char*>(bytes),
                                                static_cast<std::size_t>(CFDataGetLength(data))));
}

Status store_now(const std::string& application, const SecretKey& key, const std::string& secret) {
  ItemQuery q(application, key);
  Cf<CFDataRef> data = cf_data(secret);
  Cf<CFMutableDictionaryRef> update(CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(update.get(), kSecValueData, data.get());
  OSStatus status = SecItemUpdate(q.dict.get(), update.get());
  if (status == errSecItemNotFound) {
    Cf<CFStringRef> label(cf_string(application + " " + key.key));
    CFDictionarySetValue(q.dict.get(), kSecValueData, data.get());
    CFDictionarySetValue(q.dict.get(), kSecAttrLabel, label.get());
    status = SecItemAdd(q.dict.get(), nullptr);
  }
  if (status != errSecSuccess) {
    return Err(status_text(status));
  }
  return Ok();
}

Result<bool> remove_now(const std::string& application, const SecretKey& key) {
  ItemQuery q(application, key);
  OSStatus status = SecItemDelete(q.dict.get());
  if (status == errSecItemNotFound) {
    return false;
  }
  if (status != errSecSuccess) {
    return Err(status_text(status));
  }
  return true;
}

class KeychainStore final : public SecretStore {
 public:
  KeychainStore(std::string application, std::chrono::milliseconds limit)
      : application_(std::move(application)), limit_(limit) {}

  Result<std::optional<std::string>> lookup(const SecretKey& key) override {
    return bounded<std::optional<std::string>>(
        [app = application_, key] { return lookup_now(app, key); });
  }
  Status store(const SecretKey& key, const std::string& secret) override {
    auto r = bounded<bool>([app = application_, key, secret]() -> Result<bool> {
      auto s = store_now(app, key, secret);
      if (!s) {
        return std::move(s).take_error();
      }
      return true;
    });
    if (!r) {
      return std::move(r).take_error();
    }
    return Ok();
  }
  Result<bool> remove(const SecretKey& key) override {
    return bounded<bool>([app = application_, key] { return remove_now(app, key); });
  }

 private:
  template <class T, class F>
  Result<T> bounded(F work) {
    struct Shared {
      std::mutex mu;
      std::condition_variable cv;
      std::optional<Result<T>> result;
    };
    auto shared = std::make_shared<Shared>();
    try {
      std::thread([shared, work = std::move(work)]() mutable {
        Result<T> r = work();
        {
          std::lock_guard lock(shared->mu);
          shared->result.emplace(std::move(r));
        }
        shared->cv.notify_all();
      }).detach();
    } catch (const std::exception& e) {
      return Err(e.what());
    }
    std::unique_lock lock(shared->mu);
    if (shared->cv.wait_for(lock, limit_, [&] { return shared->result.has_value(); })) {
      return std::move(*shared->result);
    }
    return Err(fmt::format("the credential store did not answer within {} s",
                           static_cast<double>(limit_.count()) / 1000.0));
  }

  std::string application_;
  std::chrono::milliseconds limit_;
};

}  // namespace

std::shared_ptr<SecretStore> make_system_secret_store(const std::string& application,
                                                      std::chrono::milliseconds limit) {
  return std::make_shared<KeychainStore>(application, limit);
}

}  // namespace orvyn::shell
