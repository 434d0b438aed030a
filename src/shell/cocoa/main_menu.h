// The menu bar from the default menu model (shell/app_menu.h).
#pragma once

#include <vector>

#include "shell/app_menu.h"
#include "shell/cocoa/runtime.h"

namespace orvyn::shell::cocoa_shell {

/// Builds the menus, installs them as the application's main menu and names its Services and
/// Window menus. Items have no target: their actions go along the responder chain (the web view
/// takes copy: and paste:, the window performClose:, the application terminate:).
void install_main_menu(cocoa::Id application, const std::vector<MenuModel>& menus);

}  // namespace orvyn::shell::cocoa_shell
