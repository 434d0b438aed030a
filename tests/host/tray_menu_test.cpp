#include "lib/tray_menu.h"

#include "lib/host.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace orvyn {
namespace {

using testing::make_app;
using testing::TempDir;

using FakeLogin = testing::FakeLaunchAtLogin;

TEST(TrayMenu, ItemsInOrderWithTheCheckFromDisk) {
  FakeLogin login;
  login.on_disk = true;
  auto layout = host::tray_layout(login);
  EXPECT_EQ(layout.tooltip, "ORVYN加速");
  ASSERT_EQ(layout.items.size(), 3U);
  EXPECT_EQ(layout.items[0].id, "show");
  EXPECT_EQ(layout.items[0].label, "显示窗口");
  EXPECT_EQ(layout.items[1].id, "autostart");
  EXPECT_EQ(layout.items[1].label, "开机自动启动");
  EXPECT_TRUE(layout.items[1].check);
  EXPECT_TRUE(layout.items[1].checked);
  EXPECT_EQ(layout.items[2].id, "quit");
  EXPECT_EQ(layout.items[2].label, "退出");
}

TEST(TrayMenu, AutostartFollowsTheFileNotTheCheckMark) {
  TempDir dir;
  auto app = make_app(dir.path());
  FakeLogin login;
  std::optional<bool> mark;
  auto set_check = [&](bool c) -> Status {
    mark = c;
    return Ok();
  };
  login.on_disk = true;   // checked at creation...
  login.on_disk = false;  // ...then the entry was removed by hand
  host::on_tray_menu(*app, "autostart", login, set_check);
  EXPECT_TRUE(login.on_disk);  // the click enables it
  EXPECT_EQ(mark, true);
  host::on_tray_menu(*app, "autostart", login, set_check);
  EXPECT_FALSE(login.on_disk);
  EXPECT_EQ(mark, false);

  // A failure is ignored: nothing shown, the mark untouched.
  mark.reset();
  login.fail = true;
  host::on_tray_menu(*app, "autostart", login, set_check);
  EXPECT_FALSE(mark.has_value());
  // And a failing check mark is ignored too.
  login.fail = false;
  host::on_tray_menu(*app, "autostart", login, [](bool) -> Status { return Err("gone"); });
  EXPECT_TRUE(login.on_disk);
}

TEST(TrayMenu, ShowQuitAndUnknownIds) {
  TempDir dir;
  std::vector<std::optional<int>> exits;
  shell::HeadlessOptions o;
  o.on_run_event = [&](shell::App&, shell::RunEvent& e) {
    if (e.kind == shell::RunEvent::Kind::ExitRequested) {
      exits.push_back(e.code);
    }
  };
  auto app = make_app(dir.path(), std::move(o));
  FakeLogin login;
  auto noop = [](bool) -> Status { return Ok(); };
  app->main_window()->hide();
  host::on_tray_menu(*app, "show", login, noop);
  EXPECT_TRUE(app->main_window()->is_visible());
  EXPECT_EQ(app->main_window()->focus_count(), 1);
  host::on_tray_menu(*app, "Show", login, noop);
  host::on_tray_menu(*app, "", login, noop);
  EXPECT_EQ(login.enables + login.disables, 0);
  host::on_tray_menu(*app, "quit", login, noop);
  EXPECT_EQ(app->run(), 0);
  EXPECT_EQ(exits, (std::vector<std::optional<int>>{0}));
}

TEST(FirstRun, EnablesOnceThenLeavesTheUsersChoice) {
  TempDir dir;
  auto app = make_app(dir.path());
  FakeLogin login;
  testing::LogRecorder logs;
  host::first_run_launch_at_login(*app, login);
  EXPECT_TRUE(login.on_disk);
  EXPECT_EQ(testing::read_file(dir / "data/autostart_initialized"), "1");
  EXPECT_TRUE(logs.contains(log::Level::Info, "veyra_lib", "default autostart enabled"));

  login.on_disk = false;  // the user turned it off
  host::first_run_launch_at_login(*app, login);
  EXPECT_FALSE(login.on_disk);
  EXPECT_EQ(login.enables, 1);

  std::filesystem::remove(dir / "data/autostart_initialized");  // marker deleted: enabled again
  host::first_run_launch_at_login(*app, login);
  EXPECT_TRUE(login.on_disk);
}

TEST(FirstRun, FailureWritesNoMarkerAndTriesAgainNextStart) {
  TempDir dir;
  auto app = make_app(dir.path());
  FakeLogin login;
  login.fail = true;
  testing::LogRecorder logs;
  host::first_run_launch_at_login(*app, login);
  host::first_run_launch_at_login(*app, login);
  EXPECT_EQ(login.enables, 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "data/autostart_initialized"));
  EXPECT_TRUE(
      logs.contains(log::Level::Warn, "veyra_lib", "enable default autostart: Permission denied"));

  TempDir other;
  testing::write_file(other / "data", "not a folder");
  auto blocked = make_app(other.path());
  FakeLogin fine;
  host::first_run_launch_at_login(*blocked, fine);
  EXPECT_EQ(fine.enables, 0);
  EXPECT_TRUE(logs.contains(log::Level::Warn, "veyra_lib",
                            "create app_data_dir for autostart marker: File exists"));
}

}  // namespace
}  // namespace orvyn
