// The main menu a macOS application has by default, as data: the App, Edit and Window menus with
// their standard actions and key equivalents. The host sets no menu of its own; the Cocoa shell
// turns this model into its menu bar. Without the Edit menu, Cmd-C and Cmd-V do nothing in a web
// view: the key equivalents reach the view through the menu's actions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvyn::shell {

/// Modifier keys of a key equivalent.
enum MenuModifier : unsigned {
  kMenuCommand = 1U << 0,
  kMenuOption = 1U << 1,
  kMenuShift = 1U << 2,
  kMenuControl = 1U << 3,
};

struct MenuEntry {
  enum class Kind {
    Action,     // sends `action` along the responder chain
    Separator,  //
    Services,   // the system's Services submenu
  };
  Kind kind = Kind::Action;
  std::string title;
  std::string action;  // the action message's selector, "copy:"
  std::string key;     // the key equivalent, "" for none
  unsigned modifiers = 0;
};

struct MenuModel {
  enum class Role {
    App,     // the application menu (the system shows the bundle's name as its title)
    Edit,    //
    Window,  // the system adds the window list here
  };
  Role role = Role::App;
  std::string title;
  std::vector<MenuEntry> entries;
};

/// The default menu bar, left to right, for the application called `app_name`.
std::vector<MenuModel> default_main_menu(std::string_view app_name);

}  // namespace orvyn::shell
