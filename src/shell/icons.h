// The application's icons, compiled into the program.
#pragma once

#include <span>

namespace orvyn::shell {

/// The default window icon (128x128 PNG), also the tray icon.
std::span<const unsigned char> default_window_icon_png();

}  // namespace orvyn::shell
