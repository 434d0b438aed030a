// The tray icon and its menu, as the host describes them to the shell.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace orvyn::shell {

struct TrayItem {
  std::string id;
  std::string label;
  bool check = false;    // a check item
  bool checked = false;  // its initial state
};

struct TrayLayout {
  std::string tooltip;
  std::span<const unsigned char> icon_png;  // the default window icon
  std::vector<TrayItem> items;
  std::function<void(const std::string& id)> on_menu;
  std::function<void()> on_primary_click;
};

/// A created tray; lives until the process ends.
class Tray {
 public:
  virtual ~Tray() = default;
  /// Sets a check item's mark.
  virtual Status set_checked(std::string_view id, bool checked) = 0;
};

/// Whether a tray host shows the icon. Without one, a hidden window could never be brought back.
struct TrayStatus {
  std::function<bool()> host_present = [] { return true; };
};

}  // namespace orvyn::shell
