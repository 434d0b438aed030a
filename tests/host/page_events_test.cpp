// The events the host keeps for the page and the deferred call that takes them.
#include <gtest/gtest.h>

#include "lib/host.h"
#include "lib/page_events.h"
#include "test_support.h"

namespace orvyn::host {
namespace {

using testing::make_app;
using testing::TempDir;

Json kind(std::string_view k) {
  return Json{{"kind", k}};
}

TEST(PageEvents, AWaitingCallIsAnsweredByTheNextEventAndEventsWaitForTheNextCall) {
  PageEvents events;
  std::vector<Json> answers;
  auto record = [&](Result<Json> r) { answers.push_back(r ? *r : Json(r.error())); };

  events.wait(record);
  EXPECT_TRUE(answers.empty());  // nothing yet: the call waits
  events.post(kind("sleep"));
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(answers[0].dump(), R"([{"kind":"sleep"}])");

  // No call is waiting: the events wait, in order, and the next call takes them all at once.
  events.post(kind("wake"));
  events.post(Json{{"kind", "network"}, {"online", true}});
  EXPECT_EQ(events.waiting(), 2U);
  events.wait(record);
  ASSERT_EQ(answers.size(), 2U);
  EXPECT_EQ(answers[1].dump(), R"([{"kind":"wake"},{"kind":"network","online":true}])");
  EXPECT_EQ(events.waiting(), 0U);
}

TEST(PageEvents, ARepeatIsKeptOnceAndAPageThatNeverAsksKeepsOnlyTheNewest) {
  PageEvents events;
  events.post(kind("engineStopped"));
  events.post(kind("engineStopped"));
  EXPECT_EQ(events.waiting(), 1U);
  events.post(kind("wake"));
  events.post(kind("engineStopped"));  // not the last one waiting: kept
  EXPECT_EQ(events.waiting(), 3U);

  for (int i = 0; i < 100; ++i) {
    events.post(Json{{"kind", "network"}, {"n", i}});
  }
  EXPECT_EQ(events.waiting(), kMaxWaitingPageEvents);
  Json got;
  events.wait([&](Result<Json> r) { got = *r; });
  EXPECT_EQ(got.front()["n"], 100 - static_cast<int>(kMaxWaitingPageEvents));
  EXPECT_EQ(got.back()["n"], 99);
}

TEST(PageEvents, ANewCallAnswersTheOneStillWaitingWithNoEvents) {
  PageEvents events;
  std::vector<std::string> answers;
  events.wait([&](Result<Json> r) { answers.push_back("first " + r->dump()); });
  events.wait([&](Result<Json> r) { answers.push_back("second " + r->dump()); });
  events.post(kind("wake"));
  EXPECT_EQ(answers, (std::vector<std::string>{"first []", R"(second [{"kind":"wake"}])"}));
}

TEST(PageEvents, TheCommandWaitsOnTheMainThreadForAnEventPostedFromAnyThread) {
  TempDir dir;
  auto app = make_app(dir.path());
  register_managed_state(*app);
  Dispatcher d;
  install_commands(d);
  std::optional<Result<Json>> answer;
  ASSERT_TRUE(d.dispatch(*app, "wait_host_events", Json::object(),
                         [&](Result<Json> r) { answer.emplace(std::move(r)); }));
  app->queue().run_one(std::chrono::milliseconds(20));
  EXPECT_FALSE(answer.has_value());
  std::thread([&] { post_page_event(*app, kind("wake")); }).join();
  for (int i = 0; i < 100 && !answer; ++i) {
    app->queue().run_one(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok());
  EXPECT_EQ((*answer)->dump(), R"([{"kind":"wake"}])");
}

}  // namespace
}  // namespace orvyn::host
