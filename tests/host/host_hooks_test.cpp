#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "lib/context_thread.h"
#include "lib/host.h"
#include "test_support.h"

namespace orvyn {
namespace {

using testing::make_app;
using testing::TempDir;

TEST(Host, LaunchedMinimizedMatchesAnyArgumentExactly) {
  EXPECT_TRUE(host::launched_minimized({"/usr/bin/orvynjs", "--minimized"}));
  EXPECT_TRUE(host::launched_minimized({"--minimized"}));
  EXPECT_FALSE(host::launched_minimized({"/usr/bin/orvynjs"}));
  EXPECT_FALSE(host::launched_minimized(
      {"/usr/bin/orvynjs", "--Minimized", "--minimized=1", " --minimized"}));
}

TEST(Host, ExitRequestWithoutCodeIsCancelledWithCodeProceeds) {
  TempDir dir;
  std::vector<std::string> seen;
  shell::HeadlessOptions o;
  // The exit clean-up ends engines by name: never the machine's real ones from a test.
  o.tools.with(shell::Tool::Pkill, "true");
  o.on_run_event = [&](shell::App& app, shell::RunEvent& e) {
    seen.push_back(e.kind == shell::RunEvent::Kind::Exit ? "exit" : "requested");
    host::exit_hook(app, e);
  };
  auto app = make_app(dir.path(), std::move(o));
  app->request_exit(std::nullopt);
  while (app->queue().run_one(std::chrono::milliseconds(50))) {
  }
  EXPECT_EQ(app->queue().quit_code(), std::nullopt);
  EXPECT_EQ(seen, (std::vector<std::string>{"requested"}));

  app->request_exit(0);
  EXPECT_EQ(app->run(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"requested", "requested", "exit"}));
}

TEST(Host, SetupHookHidesOnlyWhenMinimizedAndStopsOnTrayFailure) {
  TempDir dir;
  auto app = make_app(dir.path());
  testing::FakeLaunchAtLogin login;  // never the user's own autostart folder
  host::SetupContext context;
  context.launch_at_login = &login;
  context.argv = {"orvynjs"};
  ASSERT_TRUE(host::setup_hook(*app, context).ok());
  EXPECT_TRUE(app->main_window()->is_visible());

  context.argv = {"orvynjs", "--minimized"};
  ASSERT_TRUE(host::setup_hook(*app, context).ok());
  EXPECT_FALSE(app->main_window()->is_visible());

  app->main_window()->show();
  bool later_step_ran = false;
  context.build_tray = [&](shell::App&) -> Status { return Err("tray icon unavailable"); };
  auto failed = host::setup_hook(*app, context);
  later_step_ran = !app->main_window()->is_visible();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "tray icon unavailable");
  EXPECT_FALSE(later_step_ran);  // the hidden start comes after the tray
}

TEST(Host, SecondLaunchShowsAndFocusesCloseHides) {
  TempDir dir;
  auto app = make_app(dir.path());
  auto* w = app->main_window();
  EXPECT_TRUE(host::on_close_requested(*app, *w));
  EXPECT_FALSE(w->is_visible());
  host::on_second_launch(*app);
  EXPECT_TRUE(w->is_visible());
  EXPECT_EQ(w->focus_count(), 1);

  shell::HeadlessOptions no_window;
  no_window.with_main_window = false;
  auto bare = make_app(dir.path(), std::move(no_window));
  host::on_second_launch(*bare);  // skipped silently
}

TEST(Host, ContextThreadHasAnEightMebibyteStack) {
  std::size_t size = 0;
  ASSERT_TRUE(run_on_big_stack([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }));
  EXPECT_GE(size, kContextStackBytes);
}

TEST(Host, AWriteToAPipeWithoutReaderFailsInsteadOfEndingTheProgram) {
  host::ignore_broken_pipes();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  errno = 0;
  EXPECT_EQ(write(fds[1], "x", 1), -1);  // without the setting, SIGPIPE would end the test run
  EXPECT_EQ(errno, EPIPE);
  close(fds[1]);
}

struct Counter {
  int n = 0;
};

TEST(StateRegistryDeathTest, SecondRegistrationOfATypeStopsTheProcess) {
  shell::StateRegistry states;
  states.manage<Counter>();
  EXPECT_DEATH(states.manage<Counter>(),
               "state for type 'orvyn::.*Counter' is already being managed");
}

}  // namespace
}  // namespace orvyn
