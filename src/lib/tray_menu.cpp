#include "lib/tray_menu.h"

#include "lib/host.h"

namespace orvyn::host {

shell::TrayLayout tray_layout(autostart::LaunchAtLogin& login) {
  shell::TrayLayout layout;
  layout.tooltip = kTrayTooltip;
  layout.items = {
      {kTrayShow, "显示窗口", false, false},
      {kTrayAutostart, "开机自动启动", true, login.is_enabled()},
      {kTrayQuit, "退出", false, false},
  };
  return layout;
}

void on_tray_menu(shell::App& app, std::string_view id, autostart::LaunchAtLogin& login,
                  const SetCheck& set_check) {
  if (id == kTrayShow) {
    on_tray_primary_click(app);
  } else if (id == kTrayQuit) {
    app.request_exit(0);
  } else if (id == kTrayAutostart) {
    if (login.is_enabled()) {
      if (login.disable()) {
        (void)set_check(false);
      }
    } else if (login.enable()) {
      (void)set_check(true);
    }
  }
}

void on_tray_primary_click(shell::App& app) {
  show_main_window(app);
}

}  // namespace orvyn::host
