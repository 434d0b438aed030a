#include "shell/app_menu.h"

#include <fmt/core.h>

namespace orvyn::shell {
namespace {

MenuEntry action(std::string title, std::string selector, std::string key = {},
                 unsigned modifiers = 0) {
  return {MenuEntry::Kind::Action, std::move(title), std::move(selector), std::move(key),
          modifiers};
}

MenuEntry separator() {
  return {MenuEntry::Kind::Separator, {}, {}, {}, 0};
}

}  // namespace

// The titles are those of the system's own menus in Simplified Chinese, the language of the UI.
std::vector<MenuModel> default_main_menu(std::string_view app_name) {
  MenuModel app{MenuModel::Role::App,
                std::string(app_name),
                {
                    action(fmt::format("关于 {}", app_name), "orderFrontStandardAboutPanel:"),
                    separator(),
                    {MenuEntry::Kind::Services, "服务", {}, {}, 0},
                    separator(),
                    action(fmt::format("隐藏 {}", app_name), "hide:", "h", kMenuCommand),
                    action("隐藏其他", "hideOtherApplications:", "h", kMenuCommand | kMenuOption),
                    action("全部显示", "unhideAllApplications:"),
                    separator(),
                    action(fmt::format("退出 {}", app_name), "terminate:", "q", kMenuCommand),
                }};
  MenuModel edit{MenuModel::Role::Edit,
                 "编辑",
                 {
                     action("撤销", "undo:", "z", kMenuCommand),
                     action("重做", "redo:", "z", kMenuCommand | kMenuShift),
                     separator(),
                     action("剪切", "cut:", "x", kMenuCommand),
                     action("拷贝", "copy:", "c", kMenuCommand),
                     action("粘贴", "paste:", "v", kMenuCommand),
                     action("全选", "selectAll:", "a", kMenuCommand),
                 }};
  MenuModel window{MenuModel::Role::Window,
                   "窗口",
                   {
                       action("最小化", "performMiniaturize:", "m", kMenuCommand),
                       action("缩放", "performZoom:"),
                       action("关闭", "performClose:", "w", kMenuCommand),
                       separator(),
                       action("前置全部窗口", "arrangeInFront:"),
                   }};
  return {std::move(app), std::move(edit), std::move(window)};
}

}  // namespace orvyn::shell
