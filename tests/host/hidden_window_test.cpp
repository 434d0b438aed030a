// The web view's memory while the window is hidden: when to ask for it back.
#include "shell/hidden_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvyn::shell {
namespace {

using namespace std::chrono_literals;
using Time = HiddenWindowCare::Clock::time_point;

const Time t0{};

struct Step {
  std::string what;  // "hide", "show" or "check"
  std::chrono::seconds at;
  bool due = false;  // for "check": whether an ask is due then
};

TEST(HiddenWindowCare, AsksAMomentAfterHidingThenEveryTenMinutesUntilShown) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"shown: never", {{"check", 0s}, {"check", 3600s}}},
      {"5 s after hiding, then every 10 min",
       {{"hide", 0s},
        {"check", 4s},
        {"check", 5s, true},
        {"check", 6s},
        {"check", 604s},
        {"check", 605s, true},
        {"check", 1205s, true}}},
      {"shown before the first ask: none",
       {{"hide", 0s}, {"show", 3s}, {"check", 5s}, {"check", 700s}}},
      {"hidden again: its own 5 s",
       {{"hide", 0s}, {"show", 3s}, {"hide", 10s}, {"check", 14s}, {"check", 15s, true}}},
      {"hiding a hidden window keeps the first time",
       {{"hide", 0s}, {"hide", 4s}, {"check", 5s, true}}},
      {"a late check asks once, not once per missed time",
       {{"hide", 0s}, {"check", 3000s, true}, {"check", 3001s}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HiddenWindowCare care;
    for (const auto& s : c.steps) {
      SCOPED_TRACE(s.what + " at " + std::to_string(s.at.count()) + " s");
      if (s.what == "hide") {
        care.hidden(t0 + s.at);
      } else if (s.what == "show") {
        care.shown();
      } else {
        EXPECT_EQ(care.release_due(t0 + s.at), s.due);
      }
    }
  }
}

TEST(HiddenWindowCare, TellsHowLongUntilTheNextAsk) {
  HiddenWindowCare care;
  EXPECT_EQ(care.until_next(t0), std::nullopt);
  care.hidden(t0);
  EXPECT_EQ(care.until_next(t0 + 2s), std::optional<HiddenWindowCare::Clock::duration>(3s));
  EXPECT_EQ(care.until_next(t0 + 9s), std::optional<HiddenWindowCare::Clock::duration>(0s));
  ASSERT_TRUE(care.release_due(t0 + 9s));
  EXPECT_EQ(care.until_next(t0 + 9s), std::optional<HiddenWindowCare::Clock::duration>(600s));
  care.shown();
  EXPECT_EQ(care.until_next(t0 + 10s), std::nullopt);
}

TEST(HiddenWindowCare, AWindowFoundOnScreenEndsTheCareInsteadOfBeingAsked) {
  HiddenWindowCare care;
  care.hidden(t0);
  EXPECT_FALSE(care.release_due(t0 + 5s, true));  // back on screen without a shown()
  EXPECT_EQ(care.until_next(t0 + 5s), std::nullopt);
  EXPECT_FALSE(care.release_due(t0 + 3600s, false));  // nothing more until hidden again
  care.hidden(t0 + 4000s);
  EXPECT_FALSE(care.release_due(t0 + 4004s, false));
  EXPECT_TRUE(care.release_due(t0 + 4005s, false));
  EXPECT_FALSE(care.release_due(t0 + 4605s - 1s, false));
  EXPECT_TRUE(care.release_due(t0 + 4605s, false));
}

}  // namespace
}  // namespace orvyn::shell
