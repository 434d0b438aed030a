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
  /// A demo build (its UI talks to the demo world on loopback).
  bool demo_build = false;
  WindowConfig window;
  std::span<const EmbeddedAsset> assets;
  /// The default window icon (PNG bytes), also the tray icon.
  std::span<const unsigned char> icon_png;
};

/// The "application" attribute of this program's items in the credential store: the identifier
/// for a real build, as it always was, so that the stored credentials of real installations are
/// found; a name of its own for a demo build, which then never reads or overwrites them.
inline std::string credential_application(const ShellConfig& config) {
  return config.demo_build ? config.identifier + ".demo" : config.identifier;
}

}  // namespace orvyn::shell
