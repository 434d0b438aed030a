// Linux: the desktop's proxy settings watched inside the host through GSettings. A "gsettings
// monitor" per schema would do the same from outside, but each is a process of its own that holds
// about 14 MB for as long as the connection lasts.
//
// GSettings' backend is one per process, and it delivers its news on the main context of the
// thread that first made it. So one listener thread, started at the first watch, keeps its main
// context and its GSettings for the rest of the run; a watch only (un)registers its callback. A
// listener that ended with its watch would leave every later one deaf.
#include <gio/gio.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/log.h"
#include "sysproxy/proxy_watch.h"

namespace orvyn::sysproxy {
namespace {

class SettingsListener {
 public:
  /// The process's listener, started at its first use; empty text when it listens, else the
  /// schema that is not installed (it then never listens).
  static SettingsListener& instance() {
    static auto* listener = new SettingsListener();  // lives as long as the process
    return *listener;
  }

  [[nodiscard]] const std::string& missing() const { return missing_; }

  /// Calls `changed` from the listener's thread on every change, until `remove` with the same id.
  std::uint64_t add(ChangeCallback changed) {
    std::lock_guard lock(mu_);
    callbacks_.emplace_back(++last_id_, std::move(changed));
    return last_id_;
  }
  void remove(std::uint64_t id) {
    std::lock_guard lock(mu_);
    std::erase_if(callbacks_, [id](const auto& entry) { return entry.first == id; });
  }

 private:
  SettingsListener() {
    std::promise<std::string> started;
    auto result = started.get_future();
    std::thread([this, &started] { run(started); }).detach();
    missing_ = result.get();
  }

  void notify() {
    std::lock_guard lock(mu_);
    for (const auto& [id, changed] : callbacks_) {
      changed();
    }
  }

  void run(std::promise<std::string>& started) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    for (std::string_view name : kWatchedSchemas) {
      const std::string id(name);
      // Looked up first: GSettings ends the process for a schema that is not installed.
      GSettingsSchema* schema =
          source != nullptr ? g_settings_schema_source_lookup(source, id.c_str(), TRUE) : nullptr;
      if (schema == nullptr) {
        started.set_value(id);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        return;  // never listens
      }
      GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
      g_signal_connect(settings, "changed", G_CALLBACK(+[](GSettings*, gchar*, gpointer self) {
                         static_cast<SettingsListener*>(self)->notify();
                       }),
                       this);
      // GSettings tells of a change only to a key that has been read since a handler was there.
      gchar** keys = g_settings_schema_list_keys(schema);
      for (gchar** key = keys; *key != nullptr; ++key) {
        g_variant_unref(g_settings_get_value(settings, *key));
      }
      g_strfreev(keys);
      g_settings_schema_unref(schema);
      settings_.push_back(settings);  // kept for the run, as the listener is
    }
    loop_ = g_main_loop_new(context, FALSE);
    context_ = context;
    started.set_value({});
    g_main_loop_run(loop_);  // never quits
  }

  std::string missing_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::vector<GSettings*> settings_;
  std::mutex mu_;
  std::uint64_t last_id_ = 0;
  std::vector<std::pair<std::uint64_t, ChangeCallback>> callbacks_;
};

class DesktopSettingsWatch final : public ProxyWatch {
 public:
  DesktopSettingsWatch(ChangeCallback changed, std::chrono::milliseconds poll_interval) {
    SettingsListener& listener = SettingsListener::instance();
    if (!listener.missing().empty()) {
      log::warn(log::kSysproxy,
                "cannot watch {}: not installed; reading it back every {} s instead",
                listener.missing(), poll_interval.count() / 1000);
      poll_ = start_poll_watch(std::move(changed), poll_interval);
      return;
    }
    id_ = listener.add(std::move(changed));
  }
  ~DesktopSettingsWatch() override {
    if (id_ != 0) {
      SettingsListener::instance().remove(id_);  // no call of it from here on
    }
  }
  DesktopSettingsWatch(const DesktopSettingsWatch&) = delete;
  DesktopSettingsWatch& operator=(const DesktopSettingsWatch&) = delete;

 private:
  std::uint64_t id_ = 0;
  std::unique_ptr<ProxyWatch> poll_;
};

}  // namespace

std::unique_ptr<ProxyWatch> start_desktop_settings_watch(ChangeCallback changed,
                                                         std::chrono::milliseconds poll_interval) {
  return std::make_unique<DesktopSettingsWatch>(std::move(changed), poll_interval);
}

}  // namespace orvyn::sysproxy
