#include "shell/cocoa/main_menu.h"

#include "shell/cocoa/messages.h"

namespace orvyn::shell::cocoa_shell {
namespace {

using namespace orvyn::cocoa;  // NOLINT(google-build-using-namespace)

NSUInteger modifier_mask(unsigned modifiers) {
  NSUInteger mask = 0;
  mask |= (modifiers & kMenuCommand) != 0 ? NSEventModifierFlagCommand : 0;
  mask |= (modifiers & kMenuOption) != 0 ? NSEventModifierFlagOption : 0;
  mask |= (modifiers & kMenuShift) != 0 ? NSEventModifierFlagShift : 0;
  mask |= (modifiers & kMenuControl) != 0 ? NSEventModifierFlagControl : 0;
  return mask;
}

Id new_item(const std::string& title, Sel action, const std::string& key) {
  return msg::initWithTitle_action_keyEquivalent(msg::alloc(cls::NSMenuItem), ns_string(title),
                                                 action, ns_string(key));
}

Id new_menu(const std::string& title) {
  return msg::initWithTitle(msg::alloc(cls::NSMenu), ns_string(title));
}

}  // namespace

void install_main_menu(Id application, const std::vector<MenuModel>& menus) {
  AutoreleasePool pool;
  Id bar = new_menu("");
  for (const MenuModel& model : menus) {
    Id submenu = new_menu(model.title);
    for (const MenuEntry& entry : model.entries) {
      switch (entry.kind) {
        case MenuEntry::Kind::Separator:
          msg::addItem(submenu, msg::separatorItem(cls::NSMenuItem));
          break;
        case MenuEntry::Kind::Services: {
          Id item = new_item(entry.title, nullptr, "");
          Id services = new_menu(entry.title);
          msg::setSubmenu(item, services);
          msg::setServicesMenu(application, services);
          msg::addItem(submenu, item);
          msg::release(services);
          msg::release(item);
          break;
        }
        case MenuEntry::Kind::Action: {
          Id item = new_item(entry.title, selector(entry.action), entry.key);
          msg::setKeyEquivalentModifierMask(item, modifier_mask(entry.modifiers));
          msg::addItem(submenu, item);
          msg::release(item);
          break;
        }
      }
    }
    Id top = new_item(model.title, nullptr, "");
    msg::setSubmenu(top, submenu);
    msg::addItem(bar, top);
    if (model.role == MenuModel::Role::Window) {
      msg::setWindowsMenu(application, submenu);
    }
    msg::release(top);
    msg::release(submenu);
  }
  msg::setMainMenu(application, bar);
  msg::release(bar);
}

}  // namespace orvyn::shell::cocoa_shell
