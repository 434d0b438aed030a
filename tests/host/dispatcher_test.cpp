#include "lib/dispatcher.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "lib/host.h"
#include "shell/bridge_message.h"
#include "shell/facilities.h"
#include "singbox_support.h"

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
  // A proxy server with a NUL would reach the settings tool cut short: refused before any run.
  auto cut = route("set_system_proxy", {{"server", std::string("127.0.0.1:15490\0x", 17)}});
  EXPECT_EQ(cut.error(),
            "invalid args `server` for command `set_system_proxy`: invalid value: string "
            "\"127.0.0.1:15490\\0x\", expected a string without NUL bytes");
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

// The opener starts a browser that keeps whatever output it was given: the call answers at once.
TEST(Opener, OpensWebAddressesDetachedAndRefusesAMailWithAQuery) {
  TempDir dir;
  shell::HeadlessOptions o;
  auto opener = testing::write_script(dir / "opener",
                                      "echo $$ > \"$0.pid\"\n"
                                      "printf '%s\\n' \"$@\" >> \"$0.calls\"\n"
                                      "exec sleep 30\n");
  o.tools.with(shell::Tool::Opener, opener.string());
  auto app = make_app(dir.path(), std::move(o));
  app->states().manage<shell::OpenerFacility>(
      shell::OpenerFacility{std::make_unique<shell::ToolUrlOpener>()});
  Dispatcher facilities;
  shell::install_facilities(facilities);
  auto r = call(*app, facilities, "plugin:opener|open_url", {{"url", "https://pay.example.com/o"}});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(dir / "opener.calls"); }));
  auto refused = call(*app, facilities, "plugin:opener|open_url",
                      {{"url", "mailto:support@example.com?attach=/home/u/.ssh/id_rsa"}});
  EXPECT_EQ(refused.error(),
            "Not allowed to open url mailto:support@example.com?attach=/home/u/.ssh/id_rsa");
  EXPECT_EQ(testing::read_file(dir / "opener.calls"), "https://pay.example.com/o\n");
  kill(std::stoi(testing::read_file(dir / "opener.pid")), SIGKILL);
}

TEST(BridgeMessage, OnlyACommandNameWithAnObjectOfArgumentsIsACall) {
  auto call = shell::decode_bridge_message(R"({"command":"tcp_ping","args":"{\"port\":1}"})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "tcp_ping");
  EXPECT_EQ(call->args, Json::parse(R"({"port":1})"));
  for (const char* bad : {"", "null", "[]", R"({"command":"x"})", R"({"command":1,"args":"{}"})",
                          R"({"command":"x","args":{}})", R"({"command":"x","args":"[]"})",
                          R"({"command":"x","args":"{"})", R"({"args":"{}"})"}) {
    EXPECT_FALSE(shell::decode_bridge_message(bad)) << bad;
  }
}

TEST(Dispatcher, AnExceptionInAHandlerAnswersTheCallAndTheProgramGoesOn) {
  TempDir dir;
  auto app = make_app(dir.path());
  Dispatcher d;
  d.add_async("throws", [](shell::App&, const Args&) -> Result<Json> {
    throw std::runtime_error("out of luck");
  });
  d.add_sync("throws_sync",
             [](shell::App&, const Args&) -> Result<Json> { throw std::length_error("too long"); });
  d.add_async("fine", [](shell::App&, const Args&) -> Result<Json> { return Json(1); });
  d.add_deferred("throws_deferred", [](shell::App&, const Args&, const Responder&) {
    throw std::out_of_range("no such entry");
  });
  d.add_deferred("answers_then_throws", [](shell::App&, const Args&, const Responder& reply) {
    reply(Json(2));
    throw std::runtime_error("after the answer");
  });
  EXPECT_EQ(call(*app, d, "throws").error(), "out of luck");
  EXPECT_EQ(call(*app, d, "throws_sync").error(), "too long");
  EXPECT_EQ(call(*app, d, "throws_deferred").error(), "no such entry");
  EXPECT_EQ(*call(*app, d, "fine"), Json(1));  // the pool's thread survived

  // A deferred command answers exactly once, whatever it throws afterwards.
  std::vector<Result<Json>> answers;
  ASSERT_TRUE(d.dispatch(*app, "answers_then_throws", Json::object(),
                         [&](Result<Json> r) { answers.push_back(std::move(r)); }));
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(*answers[0], Json(2));
}

TEST(Dispatcher, AWorkerThatCannotBeCreatedAnswersTheCallInsteadOfLeavingItWaiting) {
  TempDir dir;
  shell::HeadlessOptions o;
  o.thread_starter = [](const std::function<void()>&) {
    throw std::system_error(EAGAIN, std::generic_category());
  };
  auto app = make_app(dir.path(), std::move(o));
  Dispatcher d;
  bool ran = false;
  d.add_async("work", [&](shell::App&, const Args&) -> Result<Json> {
    ran = true;
    return Json(nullptr);
  });
  auto r = call(*app, d, "work");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Resource temporarily unavailable");
  EXPECT_FALSE(ran);
  EXPECT_EQ(app->pool().thread_count(), 0U);  // and the pool's end does not wait for it
}

}  // namespace
}  // namespace orvyn
