#include "shell/window_decisions.h"

#include <gtest/gtest.h>

#include "lib/host.h"
#include "test_support.h"

namespace orvyn {
namespace {

using shell::ShowSteps;
using shell::TrayClick;
using shell::TrayPointer;
using shell::WindowSnapshot;
using testing::make_app;
using testing::TempDir;

TEST(WindowDecisions, ShowingUnhidesTheAppAndLeavesAMinimisedWindowInTheDock) {
  struct Case {
    WindowSnapshot window;
    bool unhide_app;
    bool order_front;
  };
  const Case cases[] = {
      {{false, false, false}, false, true},  // hidden by its close button
      {{false, true, false}, false, true},   // on screen: brought to the front
      {{true, false, false}, true, true},    // Cmd-H hid the whole app
      {{false, false, true}, false, false},  // minimised: only the Dock restores it
      {{true, false, true}, true, false},
  };
  for (const auto& c : cases) {
    ShowSteps steps = shell::steps_to_show(c.window);
    EXPECT_EQ(steps.unhide_app, c.unhide_app);
    EXPECT_EQ(steps.order_front, c.order_front);
  }
}

TEST(WindowDecisions, TheDockRestoresAMinimisedWindowTheHostShowsAHiddenOne) {
  EXPECT_FALSE(shell::answer_reopen(nullptr).show_main);
  EXPECT_FALSE(shell::answer_reopen(nullptr).reply);

  WindowSnapshot hidden{false, false, false};
  EXPECT_TRUE(shell::answer_reopen(&hidden).show_main);
  EXPECT_FALSE(shell::answer_reopen(&hidden).reply);  // the host did it: nothing left to do

  WindowSnapshot shown{false, true, false};
  EXPECT_TRUE(shell::answer_reopen(&shown).show_main);

  WindowSnapshot minimised{false, false, true};
  EXPECT_FALSE(shell::answer_reopen(&minimised).show_main);
  EXPECT_TRUE(shell::answer_reopen(&minimised).reply);  // the system deminiaturises it

  WindowSnapshot app_hidden{true, false, true};
  EXPECT_TRUE(shell::answer_reopen(&app_hidden).show_main);

  EXPECT_FALSE(shell::kTerminateAfterLastWindowClosed);
}

TEST(WindowDecisions, CloseHidesTheWindowUntilTheProgramIsOnItsWayOut) {
  TempDir dir;
  auto app = make_app(dir.path());
  shell::ExitSequence exits([](shell::App&, shell::RunEvent&) {});
  auto& window = *app->main_window();

  // The host's close handler hides and cancels: the window must not close.
  EXPECT_FALSE(shell::window_may_close(*app, window, exits, host::on_close_requested));
  EXPECT_FALSE(window.is_visible());
  // No handler: the system's default.
  window.show();
  EXPECT_TRUE(shell::window_may_close(*app, window, exits, {}));
  // Once the clean-up has started every window may close, and the handler is not asked.
  ASSERT_TRUE(exits.request(*app, 0));
  int asked = 0;
  auto counting = [&](shell::App&, shell::Window&) {
    ++asked;
    return true;
  };
  EXPECT_TRUE(shell::window_may_close(*app, window, exits, counting));
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(window.is_visible());
}

TEST(WindowDecisions, APrimaryClickShowsTheWindowTheMenuOpensOnASecondaryOne) {
  using B = TrayPointer::Button;
  EXPECT_EQ(shell::classify_tray_click({B::Primary, false}), TrayClick::ShowWindow);
  EXPECT_EQ(shell::classify_tray_click({B::Primary, true}), TrayClick::OpenMenu);
  EXPECT_EQ(shell::classify_tray_click({B::Secondary, false}), TrayClick::OpenMenu);
  EXPECT_EQ(shell::classify_tray_click({B::Secondary, true}), TrayClick::OpenMenu);
  EXPECT_EQ(shell::classify_tray_click({B::Other, false}), TrayClick::Ignore);
}

}  // namespace
}  // namespace orvyn
