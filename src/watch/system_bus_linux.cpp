// Linux: sleep and wake from logind (org.freedesktop.login1.Manager's
// PrepareForSleep), network changes from NetworkManager (its StateChanged
// signal, and PropertiesChanged for State and PrimaryConnection), on the system
// bus. Signals are taken only from the owners of those names. A GLib main
// context of its own runs on a thread of its own, so this works the same under
// the GTK shell and without one.
#include <gio/gio.h>

#include <thread>

#include "lib/log.h"
#include "watch/network_state.h"
#include "watch/system_bus.h"

namespace orvyn::watch {
namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
constexpr const char* kNm = "org.freedesktop.NetworkManager";
constexpr const char* kNmPath = "/org/freedesktop/NetworkManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// How long the signals of one change of NetworkManager's may take to come in.
constexpr guint kSettleMs = 100;

class DbusSource final : public SystemEventSource {
 public:
  DbusSource(std::optional<std::string> address, SystemEventSink sink)
      : address_(std::move(address)),
        sink_(std::move(sink)),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_, FALSE)),
        thread_([this] { run(); }) {}

  ~DbusSource() override {
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  DbusSource(const DbusSource&) = delete;
  DbusSource& operator=(const DbusSource&) = delete;

 private:
  void run() {
    g_main_context_push_thread_default(context_);
    GError* err = nullptr;
    GDBusConnection* bus =
        address_
            ? g_dbus_connection_new_for_address_sync(
                  address_->c_str(),
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, &err)
            : g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &err);
    if (bus == nullptr) {
      log::warn(log::kLib, "system bus: {}: sleep, wake and network changes go unnoticed",
                err != nullptr ? err->message : "unknown error");
      g_clear_error(&err);
      g_main_context_pop_thread_default(context_);
      return;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    const guint sleep_id = g_dbus_connection_signal_subscribe(
        bus, kLogind, kLogindManager, "PrepareForSleep", kLogindPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_sleep, this, nullptr);
    const guint state_id =
        g_dbus_connection_signal_subscribe(bus, kNm, kNm, "StateChanged", kNmPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_nm_state, this, nullptr);
    const guint props_id = g_dbus_connection_signal_subscribe(
        bus, kNm, kProperties, "PropertiesChanged", kNmPath, kNm, G_DBUS_SIGNAL_FLAGS_NONE,
        on_nm_properties, this, nullptr);
    // NetworkManager's state when it is there now, and again whenever it (re)appears.
    const guint watch_id = g_bus_watch_name_on_connection(bus, kNm, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                          on_nm_appeared, nullptr, this, nullptr);
    g_main_loop_run(loop_);
    g_bus_unwatch_name(watch_id);
    for (guint id : {sleep_id, state_id, props_id}) {
      g_dbus_connection_signal_unsubscribe(bus, id);
    }
    g_object_unref(bus);
    // Let pending callbacks of the calls above run to their end before the context goes.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  }

  void deliver(const shell::SystemEvent& event) {
    if (sink_) {
      sink_(event);
    }
  }

  // NetworkManager says one change in several signals (StateChanged, then PropertiesChanged with
  // the state and the primary connection): what they say is taken together once they have come.
  void update(std::optional<std::uint32_t> nm_state, std::optional<std::string> primary) {
    if (nm_state) {
      current_.nm_state = *nm_state;
    }
    if (primary) {
      current_.primary = std::move(*primary);
    }
    current_.known = true;
    if (!reported_.known) {
      reported_ = current_;  // the first reading: how things stand, no change
      return;
    }
    if (flush_pending_) {
      return;
    }
    flush_pending_ = true;
    GSource* later = g_timeout_source_new(kSettleMs);
    g_source_set_callback(
        later,
        [](gpointer self) -> gboolean {
          static_cast<DbusSource*>(self)->flush();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(later, context_);
    g_source_unref(later);
  }

  void flush() {
    flush_pending_ = false;
    auto event = network_change(reported_, current_);
    reported_ = current_;
    if (event) {
      deliver(*event);
    }
  }

  void read_properties(GVariant* dict) {
    std::optional<std::uint32_t> nm_state;
    std::optional<std::string> primary;
    GVariantIter iter;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_iter_init(&iter, dict);
    while (g_variant_iter_loop(&iter, "{&sv}", &key, &value)) {
      if (g_strcmp0(key, "State") == 0 && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
        nm_state = g_variant_get_uint32(value);
      } else if (g_strcmp0(key, "PrimaryConnection") == 0 &&
                 g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
        primary = g_variant_get_string(value, nullptr);
      }
    }
    if (nm_state || primary) {
      update(nm_state, std::move(primary));
    }
  }

  static void on_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* params, gpointer self) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) {
      return;
    }
    gboolean start = FALSE;
    g_variant_get(params, "(b)", &start);
    static_cast<DbusSource*>(self)->deliver(sleep_event(start != FALSE));
  }

  static void on_nm_state(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* params, gpointer self) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(u)"))) {
      return;
    }
    guint32 state = 0;
    g_variant_get(params, "(u)", &state);
    static_cast<DbusSource*>(self)->update(state, std::nullopt);
  }

  static void on_nm_properties(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant* params, gpointer self) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) {
      return;
    }
    GVariant* dict = g_variant_get_child_value(params, 1);
    static_cast<DbusSource*>(self)->read_properties(dict);
    g_variant_unref(dict);
  }

  static void on_nm_appeared(GDBusConnection* bus, const gchar*, const gchar* owner,
                             gpointer self) {
    g_dbus_connection_call(bus, owner, kNmPath, kProperties, "GetAll", g_variant_new("(s)", kNm),
                           G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                           on_all_properties, self);
  }

  static void on_all_properties(GObject* bus, GAsyncResult* result, gpointer self) {
    GError* err = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &err);
    if (answer == nullptr) {
      log::warn(log::kLib, "NetworkManager state: {}", err != nullptr ? err->message : "no answer");
      g_clear_error(&err);
      return;
    }
    GVariant* dict = g_variant_get_child_value(answer, 0);
    static_cast<DbusSource*>(self)->read_properties(dict);
    g_variant_unref(dict);
    g_variant_unref(answer);
  }

  std::optional<std::string> address_;
  SystemEventSink sink_;
  GMainContext* context_;
  GMainLoop* loop_;
  // The source's thread only: what was last reported, what NetworkManager says now.
  NetworkState reported_;
  NetworkState current_;
  bool flush_pending_ = false;
  std::thread thread_;  // last: starts once the rest is in place
};

}  // namespace

std::unique_ptr<SystemEventSource> start_system_event_source(std::optional<std::string> bus_address,
                                                             SystemEventSink sink) {
  return std::make_unique<DbusSource>(std::move(bus_address), std::move(sink));
}

}  // namespace orvyn::watch
