#include "shell/cocoa/system_listener.h"

#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <array>

#include "lib/log.h"
#include "lib/system_watch.h"
#include "shell/apple_system_configuration.h"
#include "shell/cf_ref.h"
#include "shell/cocoa/messages.h"
#include "watch/network_state.h"

namespace orvyn::shell::cocoa_shell {
namespace {

using namespace orvyn::cocoa;  // NOLINT(google-build-using-namespace)

// The dynamic store's key of the primary IPv4 service, and its value's interface name.
constexpr const char* kGlobalIPv4 = "State:/Network/Global/IPv4";
constexpr const char* kPrimaryInterface = "PrimaryInterface";

class SystemListener {
 public:
  explicit SystemListener(App& app) : app_(app) {}
  void start();
  void sleep_or_wake(bool sleep);
  void primary_changed();
  void reachability_changed(SCNetworkReachabilityFlags flags);

 private:
  void watch_workspace();
  void watch_network();
  [[nodiscard]] std::string primary_interface() const;
  [[nodiscard]] std::optional<bool> online_now() const;
  void settle(bool schedule);
  void flush();

  App& app_;
  SCDynamicStoreRef store_ = nullptr;
  SCNetworkReachabilityRef reachability_ = nullptr;
  watch::NetworkChanges changes_;
};

SystemListener* g_listener = nullptr;  // one per process, alive until it ends

void on_will_sleep(Id, Sel, Id) {
  g_listener->sleep_or_wake(true);
}
void on_did_wake(Id, Sel, Id) {
  g_listener->sleep_or_wake(false);
}
void on_store_changed(SCDynamicStoreRef, CFArrayRef, void*) {
  g_listener->primary_changed();
}
void on_reachability_changed(SCNetworkReachabilityRef, SCNetworkReachabilityFlags flags, void*) {
  g_listener->reachability_changed(flags);
}

void SystemListener::start() {
  watch_workspace();
  watch_network();
}

void SystemListener::watch_workspace() {
  Class observer_class = make_class(cls::NSObject, "ORVYNSystemObserver", {}, [](Class c) {
    method::workspaceWillSleep.add(c, on_will_sleep);
    method::workspaceDidWake.add(c, on_did_wake);
  });
  // The center does not keep its observers: this one lives as long as the process.
  Id observer = msg::init(msg::alloc(reinterpret_cast<Id>(observer_class)));  // NOLINT
  // The workspace posts these only to its own center.
  Id center = msg::notificationCenter(msg::sharedWorkspace(cls::NSWorkspace));
  msg::addObserver_selector_name_object(center, observer, method::workspaceWillSleep.sel(),
                                        NSWorkspaceWillSleepNotification, nullptr);
  msg::addObserver_selector_name_object(center, observer, method::workspaceDidWake.sel(),
                                        NSWorkspaceDidWakeNotification, nullptr);
}

void SystemListener::sleep_or_wake(bool sleep) {
  shell::SystemEvent event = watch::sleep_event(sleep);
  // The system sleeps once the observers have returned: the host hears it before then.
  if (pthread_main_np() != 0) {
    host::on_system_event(app_, event);
  } else {
    app_.run_on_main([&app = app_, event] { host::on_system_event(app, event); });
  }
}

void SystemListener::watch_network() {
  SCDynamicStoreContext store_context{0, this, nullptr, nullptr, nullptr};
  store_ = SCDynamicStoreCreate(kCFAllocatorDefault, cf_string("ORVYNJS").get(), on_store_changed,
                                &store_context);
  if (store_ == nullptr) {
    log::warn(log::kLib, "no dynamic store: primary network changes go unnoticed");
  } else {
    Cf<CFStringRef> key = cf_string(kGlobalIPv4);
    std::array<const void*, 1> keys{key.get()};
    Cf<CFArrayRef> watched(CFArrayCreate(kCFAllocatorDefault, keys.data(),
                                         static_cast<CFIndex>(keys.size()),
                                         &kCFTypeArrayCallBacks));
    if (SCDynamicStoreSetNotificationKeys(store_, watched.get(), nullptr) == 0 ||
        SCDynamicStoreSetDispatchQueue(store_, main_queue()) == 0) {
      log::warn(log::kLib, "dynamic store: {} not watched; primary network changes go unnoticed",
                kGlobalIPv4);
    }
  }
  sockaddr_in any{};
  any.sin_len = sizeof any;
  any.sin_family = AF_INET;
  reachability_ = SCNetworkReachabilityCreateWithAddress(
      kCFAllocatorDefault, reinterpret_cast<const sockaddr*>(&any));  // NOLINT: sockaddr's way
  SCNetworkReachabilityContext reach_context{0, this, nullptr, nullptr, nullptr};
  if (reachability_ == nullptr ||
      SCNetworkReachabilitySetCallback(reachability_, on_reachability_changed, &reach_context) ==
          0 ||
      SCNetworkReachabilitySetDispatchQueue(reachability_, main_queue()) == 0) {
    log::warn(log::kLib,
              "network reachability not watched: going offline or online goes unnoticed");
  }
  // How things stand now. The callbacks come later on this queue, so news that came before this
  // reading only repeats it.
  changes_.start({online_now(), primary_interface()});
  const watch::NetworkReading& now = changes_.current();
  log::info(log::kLib, "the network at start: {}, primary {}",
            now.online ? (*now.online ? "online" : "offline") : "state unknown",
            now.primary.empty() ? "none" : now.primary);
}

std::string SystemListener::primary_interface() const {
  if (store_ == nullptr) {
    return {};
  }
  Cf<CFPropertyListRef> value(SCDynamicStoreCopyValue(store_, cf_string(kGlobalIPv4).get()));
  if (value.get() == nullptr || CFGetTypeID(value.get()) != CFDictionaryGetTypeID()) {
    return {};  // no primary service: no network
  }
  Cf<CFStringRef> name_key = cf_string(kPrimaryInterface);
  const void* name =
      CFDictionaryGetValue(static_cast<CFDictionaryRef>(value.get()), name_key.get());
  if (name == nullptr || CFGetTypeID(name) != CFStringGetTypeID()) {
    return {};
  }
  return to_utf8(static_cast<CFStringRef>(name));
}

std::optional<bool> SystemListener::online_now() const {
  SCNetworkReachabilityFlags flags = 0;
  if (reachability_ == nullptr || SCNetworkReachabilityGetFlags(reachability_, &flags) == 0) {
    return std::nullopt;
  }
  return watch::reachability_online(flags);
}

void SystemListener::primary_changed() {
  settle(changes_.set_primary(primary_interface()));
}

void SystemListener::reachability_changed(SCNetworkReachabilityFlags flags) {
  settle(changes_.set_online(watch::reachability_online(flags)));
}

void SystemListener::settle(bool schedule) {
  if (!schedule) {
    return;
  }
  on_main_after(watch::NetworkChanges::kSettle, this,
                [](void* self) { static_cast<SystemListener*>(self)->flush(); });
}

void SystemListener::flush() {
  AutoreleasePool pool;
  if (auto event = changes_.flush()) {
    host::on_system_event(app_, *event);
  }
}

}  // namespace

void listen_for_system_events(App& app) {
  if (g_listener != nullptr) {
    return;
  }
  g_listener = new SystemListener(app);  // lives as long as the process
  g_listener->start();
}

}  // namespace orvyn::shell::cocoa_shell
