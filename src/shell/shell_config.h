// The shell's build-time configuration: identity, the one window, the
// embedded UI files.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "shell/assets.h"

namespace orvyn::shell {

struct WindowConfig {
  std::string label = "main";
  std::string title = "ORVYN加速";
  int width = 390;
  int height = 844;
  int min_width = 360;
  int min_height = 640;
  std::uint32_t background_rgb = 0xF6F6F6;  // opaque
  std::string entry = "index.html";
};

struct ShellConfig {
  std::string product_name = "ORVYNJS";
  std::string identifier = "ORVYNJS";
  std::string version = "6.1.3";
  WindowConfig window;
  std::span<const EmbeddedAsset> assets;
  /// The default window icon (PNG bytes), also the tray icon.
  std::span<const unsigned char> icon_png;
};

}  // namespace orvyn::shell
