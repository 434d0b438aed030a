// The tray icon on Linux desktops (StatusNotifierItem through ayatana-appindicator). Creating it
// also registers a TrayStatus that tells whether a tray host (a StatusNotifierWatcher on the
// session bus) shows it.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <filesystem>
#include <map>

#include "lib/log.h"
#include "lib/text.h"
#include "shell/shell.h"

namespace orvyn::shell {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

class GtkTray final : public Tray {
 public:
  explicit GtkTray(TrayLayout layout) : layout_(std::move(layout)) {}

  Status set_checked(std::string_view id, bool checked) override {
    auto it = checks_.find(std::string(id));
    if (it == checks_.end()) {
      return Err(fmt::format("no check item {}", id));
    }
    setting_ = true;
    gtk_check_menu_item_set_active(it->second, checked ? TRUE : FALSE);
    setting_ = false;
    return Ok();
  }

  Status build(App& app);
  std::atomic<bool> host_present{false};

 private:
  static void on_activate(GtkMenuItem* item, gpointer self);
  static void on_toggled(GtkCheckMenuItem* item, gpointer self);

  TrayLayout layout_;
  AppIndicator* indicator_ = nullptr;
  std::map<std::string, GtkCheckMenuItem*> checks_;
  bool setting_ = false;
};

void GtkTray::on_activate(GtkMenuItem* item, gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "orvyn-id"));
  if (id != nullptr && tray->layout_.on_menu) {
    tray->layout_.on_menu(id);
  }
}

// GTK turns a check item over by itself when it is clicked. The handler decides the mark (from the
// file on disk), so the automatic change is undone first.
void GtkTray::on_toggled(GtkCheckMenuItem* item, gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  if (tray->setting_) {
    return;
  }
  tray->setting_ = true;
  gtk_check_menu_item_set_active(item, !gtk_check_menu_item_get_active(item));
  tray->setting_ = false;
  on_activate(GTK_MENU_ITEM(item), self);
}

// The icon is given to the tray host as a file: write the embedded image to a private folder.
Result<std::filesystem::path> icon_file(const TrayLayout& layout) {
  if (layout.icon_png.empty()) {
    return Err("the default window icon is missing");
  }
  std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / "ORVYNJS-tray";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  std::filesystem::path file = dir / "orvynjs-tray.png";
  std::string_view bytes(reinterpret_cast<const char*>(layout.icon_png.data()),  // NOLINT
                         layout.icon_png.size());
  if (auto w = write_text_file(file, bytes); !w) {
    return std::move(w).take_error();
  }
  return file;
}

Status GtkTray::build(App& app) {
  auto icon = icon_file(layout_);
  if (!icon) {
    return std::move(icon).take_error();
  }
  GtkWidget* menu = gtk_menu_new();
  if (menu == nullptr) {
    return Err("cannot create the tray menu");
  }
  GtkWidget* first = nullptr;
  for (const TrayItem& item : layout_.items) {
    GtkWidget* w = item.check ? gtk_check_menu_item_new_with_label(item.label.c_str())
                              : gtk_menu_item_new_with_label(item.label.c_str());
    if (w == nullptr) {
      return Err(fmt::format("cannot create the tray item {}", item.id));
    }
    g_object_set_data_full(G_OBJECT(w), "orvyn-id", g_strdup(item.id.c_str()), g_free);
    if (item.check) {
      auto* check = GTK_CHECK_MENU_ITEM(w);
      gtk_check_menu_item_set_active(check, item.checked ? TRUE : FALSE);
      checks_[item.id] = check;
      g_signal_connect(w, "toggled", G_CALLBACK(on_toggled), this);
    } else {
      g_signal_connect(w, "activate", G_CALLBACK(on_activate), this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    if (first == nullptr) {
      first = w;
    }
  }
  gtk_widget_show_all(menu);

  std::string icon_name = icon->stem().string();
  indicator_ =
      app_indicator_new("ORVYNJS", icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (indicator_ == nullptr) {
    return Err("cannot create the tray icon");
  }
  app_indicator_set_icon_theme_path(indicator_, icon->parent_path().c_str());
  app_indicator_set_icon_full(indicator_, icon_name.c_str(), layout_.tooltip.c_str());
  // The item's title is what tray hosts show as its tooltip.
  app_indicator_set_title(indicator_, layout_.tooltip.c_str());
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  // Tray hosts open the menu on a primary click; a middle click shows the window directly.
  if (first != nullptr) {
    app_indicator_set_secondary_activate_target(indicator_, first);
  }
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);

  // Whether a tray host is there now, and later.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus != nullptr) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (reply != nullptr) {
      gboolean owned = FALSE;
      g_variant_get(reply, "(b)", &owned);
      host_present = owned != FALSE;
      g_variant_unref(reply);
    }
    g_bus_watch_name_on_connection(
        bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
          static_cast<GtkTray*>(self)->host_present = true;
        },
        [](GDBusConnection*, const gchar*, gpointer self) {
          static_cast<GtkTray*>(self)->host_present = false;
        },
        this, nullptr);
    g_object_unref(bus);
  }
  if (!host_present) {
    log::warn(log::kLib, "no tray host on this desktop: closing the window quits the program");
  }
  (void)app;
  return Ok();
}

}  // namespace

Result<std::shared_ptr<Tray>> create_tray(App& app, TrayLayout layout) {
  auto tray = std::make_shared<GtkTray>(std::move(layout));
  if (auto built = tray->build(app); !built) {
    return std::move(built).take_error();
  }
  std::weak_ptr<GtkTray> weak = tray;
  app.states().manage<TrayStatus>(TrayStatus{[weak] {
    auto t = weak.lock();
    return t && t->host_present.load();
  }});
  return std::shared_ptr<Tray>(tray);
}

}  // namespace orvyn::shell
