// The tray icon on Linux desktops (StatusNotifierItem through ayatana-appindicator).
#pragma once

#include <memory>

#include "shell/app.h"
#include "shell/tray.h"

namespace orvyn::shell {

/// Creates the icon and its menu. Also registers a TrayStatus that tells whether a tray host
/// (a StatusNotifierWatcher on the session bus) shows it.
Result<std::shared_ptr<Tray>> create_gtk_tray(App& app, TrayLayout layout);

}  // namespace orvyn::shell
