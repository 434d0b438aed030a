// The tray's menu and what its items do.
#pragma once

#include <string_view>

#include "autostart/launch_at_login.h"
#include "shell/app.h"
#include "shell/tray.h"

namespace orvyn::host {

inline constexpr const char* kTrayShow = "show";
inline constexpr const char* kTrayAutostart = "autostart";
inline constexpr const char* kTrayQuit = "quit";
inline constexpr const char* kTrayTooltip = "ORVYN加速";

/// The three items in order, the check mark from the launch-at-login entry on disk.
shell::TrayLayout tray_layout(autostart::LaunchAtLogin& login);

/// Sets a check mark on the tray's "autostart" item.
using SetCheck = std::function<Status(bool checked)>;

/// A chosen menu item: "show" shows and focuses the main window, "quit" asks to exit with code 0,
/// "autostart" turns launch at login over according to the file on disk (not the check mark);
/// failures are ignored. Other ids do nothing.
void on_tray_menu(shell::App& app, std::string_view id, autostart::LaunchAtLogin& login,
                  const SetCheck& set_check);

/// A primary-button click on the icon: show and focus the main window.
void on_tray_primary_click(shell::App& app);

}  // namespace orvyn::host
