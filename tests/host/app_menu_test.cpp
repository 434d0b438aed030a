#include "shell/app_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace orvyn {
namespace {

using shell::MenuEntry;
using shell::MenuModel;

const MenuEntry* find_action(const MenuModel& menu, const std::string& action) {
  for (const auto& e : menu.entries) {
    if (e.kind == MenuEntry::Kind::Action && e.action == action) {
      return &e;
    }
  }
  return nullptr;
}

TEST(AppMenu, TheStandardMenusInOrder) {
  auto menus = shell::default_main_menu("ORVYNJS");
  ASSERT_EQ(menus.size(), 3U);
  EXPECT_EQ(menus[0].role, MenuModel::Role::App);
  EXPECT_EQ(menus[0].title, "ORVYNJS");
  EXPECT_EQ(menus[1].role, MenuModel::Role::Edit);
  EXPECT_EQ(menus[2].role, MenuModel::Role::Window);
}

// Without these a web view's text fields take no copy, paste, select-all or undo keys.
TEST(AppMenu, EditCarriesTheWebViewsKeyEquivalents) {
  auto menus = shell::default_main_menu("ORVYNJS");
  const MenuModel& edit = menus[1];
  struct Want {
    const char* action;
    const char* key;
    unsigned modifiers;
  };
  const Want wants[] = {
      {"undo:", "z", shell::kMenuCommand},  {"redo:", "z", shell::kMenuCommand | shell::kMenuShift},
      {"cut:", "x", shell::kMenuCommand},   {"copy:", "c", shell::kMenuCommand},
      {"paste:", "v", shell::kMenuCommand}, {"selectAll:", "a", shell::kMenuCommand},
  };
  for (const auto& w : wants) {
    const MenuEntry* e = find_action(edit, w.action);
    ASSERT_NE(e, nullptr) << w.action;
    EXPECT_EQ(e->key, w.key) << w.action;
    EXPECT_EQ(e->modifiers, w.modifiers) << w.action;
    EXPECT_FALSE(e->title.empty());
  }
}

TEST(AppMenu, QuitHideAndAboutNameTheApplication) {
  auto menus = shell::default_main_menu("ORVYNJS");
  const MenuModel& app = menus[0];
  const MenuEntry* quit = find_action(app, "terminate:");
  ASSERT_NE(quit, nullptr);  // Cmd-Q goes through applicationShouldTerminate:
  EXPECT_EQ(quit->title, "退出 ORVYNJS");
  EXPECT_EQ(quit->key, "q");
  EXPECT_EQ(quit->modifiers, shell::kMenuCommand);
  ASSERT_NE(find_action(app, "hide:"), nullptr);
  EXPECT_EQ(find_action(app, "hide:")->title, "隐藏 ORVYNJS");
  EXPECT_EQ(find_action(app, "orderFrontStandardAboutPanel:")->title, "关于 ORVYNJS");
  EXPECT_TRUE(std::any_of(app.entries.begin(), app.entries.end(),
                          [](const MenuEntry& e) { return e.kind == MenuEntry::Kind::Services; }));
  EXPECT_NE(find_action(menus[2], "performMiniaturize:"), nullptr);
  EXPECT_NE(find_action(menus[2], "performClose:"), nullptr);
}

// Every action is a one-argument action message, and no two items share a key combination.
TEST(AppMenu, ActionsAreActionMessagesAndKeyEquivalentsAreUnique) {
  std::set<std::pair<std::string, unsigned>> keys;
  for (const auto& menu : shell::default_main_menu("ORVYNJS")) {
    for (const auto& e : menu.entries) {
      if (e.kind != MenuEntry::Kind::Action) {
        EXPECT_TRUE(e.action.empty());
        continue;
      }
      EXPECT_EQ(std::count(e.action.begin(), e.action.end(), ':'), 1) << e.action;
      EXPECT_EQ(e.action.back(), ':') << e.action;
      if (!e.key.empty()) {
        EXPECT_NE(e.modifiers & shell::kMenuCommand, 0U) << e.action;
        EXPECT_TRUE(keys.emplace(e.key, e.modifiers).second) << "key used twice: " << e.action;
      }
    }
  }
}

}  // namespace
}  // namespace orvyn
