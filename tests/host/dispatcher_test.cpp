#include "lib/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lib/host.h"
#include "shell/facilities.h"
#include "test_support.h"

namespace orvyn {
namespace {

using testing::call;
using testing::make_app;
using testing::TempDir;

class HostCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = make_app(dir_.path());
    app_->states().manage<shell::StoreFacility>();
    host::install_commands(commands_);
    shell::install_facilities(facilities_);
  }
  Result<Json> route(const std::string& name, Json args = Json::object()) {
    std::optional<Result<Json>> answer;
    shell::route_call(*app_, commands_, facilities_, name, std::move(args),
                      [&](Result<Json> r) { answer.emplace(std::move(r)); });
    while (!answer) {
      app_->queue().run_one(std::chrono::milliseconds(50));
    }
    return std::move(*answer);
  }

  TempDir dir_;
  std::unique_ptr<shell::HeadlessApp> app_;
  Dispatcher commands_;
  Dispatcher facilities_;
};

TEST_F(HostCommands, IsElevatedAnswersTrue) {
  auto r = route("is_elevated");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Json(true));
}

TEST_F(HostCommands, RelaunchAsAdminFailsWithItsText) {
  auto r = route("relaunch_as_admin");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "relaunch_as_admin 仅 Windows 可用");
}

TEST_F(HostCommands, NamesMatchExactly) {
  for (const char* name : {"IS_ELEVATED", "Is_elevated", "is_elevated ", "no_such_command", ""}) {
    auto r = route(name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), command_not_found_text(name));
  }
}

TEST_F(HostCommands, ArgumentErrorsRejectWithoutRunningTheHandler) {
  auto missing = route("plugin:store|set", {{"path", "settings.json"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "command plugin:store|set missing required key key");
  auto wrong = route("plugin:store|set", {{"path", "settings.json"}, {"key", 7}, {"value", 1}});
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(
      wrong.error(),
      "invalid args `key` for command `plugin:store|set`: invalid type: integer `7`, expected a "
      "string");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data/settings.json"));
}

TEST_F(HostCommands, ProcessFacilityIsRefused) {
  for (const char* name : {"plugin:shell|spawn", "plugin:shell|execute", "plugin:fs|read_file"}) {
    auto r = route(name, {{"program", "/bin/sh"}, {"args", {"-c", "touch /tmp/x"}}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string(name) + " not allowed");
  }
}

TEST(Dispatcher, AsyncCommandsRunOffTheMainThreadAndAnswerOnIt) {
  TempDir dir;
  auto app = make_app(dir.path());
  Dispatcher d;
  std::atomic<int> inside{0};
  std::atomic<int> peak{0};
  d.add_async("slow", [&](shell::App&, const Args& a) -> Result<Json> {
    int now = ++inside;
    int expected = peak.load();
    while (now > expected && !peak.compare_exchange_weak(expected, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    --inside;
    return Json(*a.required<std::int64_t>("n"));
  });
  auto main_id = std::this_thread::get_id();
  std::vector<std::int64_t> got;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(d.dispatch(*app, "slow", {{"n", i}}, [&](Result<Json> r) {
      EXPECT_EQ(std::this_thread::get_id(), main_id);
      got.push_back(r->get<std::int64_t>());
    }));
  }
  while (got.size() < 4) {
    app->queue().run_one(std::chrono::milliseconds(50));
  }
  // Four blocking jobs overlap even on two cores: none waits for another.
  EXPECT_EQ(peak.load(), 4);
}

}  // namespace
}  // namespace orvyn
