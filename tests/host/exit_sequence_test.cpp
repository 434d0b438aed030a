#include "shell/exit_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/host.h"
#include "test_support.h"

namespace orvyn {
namespace {

using shell::ExitSequence;
using shell::RunEvent;
using shell::TerminateReply;
using testing::make_app;
using testing::TempDir;

// Records what the hook sees: "requested:<code>" or "exit:<code>" ("-" for no code).
struct Recorder {
  std::vector<std::string> seen;
  bool prevent_all = false;
  shell::RunEventHandler hook() {
    return [this](shell::App&, RunEvent& e) {
      std::string code = e.code ? std::to_string(*e.code) : "-";
      seen.push_back((e.kind == RunEvent::Kind::Exit ? "exit:" : "requested:") + code);
      if (prevent_all && e.kind == RunEvent::Kind::ExitRequested) {
        e.prevent_exit = true;
      }
    };
  }
};

TEST(ExitSequence, TheProgramsRequestCleansUpOnceUnlessTheHookCancels) {
  TempDir dir;
  auto app = make_app(dir.path());
  Recorder r;
  r.prevent_all = true;
  ExitSequence exits(r.hook());
  EXPECT_FALSE(exits.request(*app, std::nullopt));
  EXPECT_FALSE(exits.exiting());
  r.prevent_all = false;
  EXPECT_TRUE(exits.request(*app, 3));
  EXPECT_TRUE(exits.done());
  EXPECT_EQ(exits.exit_code(), 3);
  // Already on its way out: a later request (a second signal, the tray again) does nothing.
  EXPECT_FALSE(exits.request(*app, 0));
  EXPECT_EQ(r.seen, (std::vector<std::string>{"requested:-", "requested:3", "exit:3"}));
  // The system's request after the clean-up: end now.
  EXPECT_EQ(exits.system_request().reply, TerminateReply::Now);
}

TEST(ExitSequence, TheSystemsRequestIsAnsweredLaterAndCannotBeCancelled) {
  TempDir dir;
  auto app = make_app(dir.path());
  Recorder r;
  r.prevent_all = true;  // a hook that would keep the program running: a log-out goes on anyway
  ExitSequence exits(r.hook());

  auto first = exits.system_request();
  EXPECT_EQ(first.reply, TerminateReply::Later);
  EXPECT_TRUE(first.start_cleanup);
  // Asked again before the queued clean-up ran: still later, and nothing queued twice.
  auto again = exits.system_request();
  EXPECT_EQ(again.reply, TerminateReply::Later);
  EXPECT_FALSE(again.start_cleanup);
  // The tray's quit while the system's clean-up waits: nothing runs twice.
  EXPECT_FALSE(exits.request(*app, 0));
  EXPECT_TRUE(r.seen.empty());

  exits.finish_system_request(*app);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"requested:0", "exit:0"}));
  EXPECT_TRUE(exits.done());
  EXPECT_EQ(exits.exit_code(), 0);
  exits.finish_system_request(*app);  // a second reply changes nothing
  EXPECT_EQ(r.seen.size(), 2U);
  EXPECT_EQ(exits.system_request().reply, TerminateReply::Now);
}

// The system's request reaches the host's own exit hook as the tray's quit does: the engine is
// ended by name and the proxy the host set is turned off.
TEST(ExitSequence, TheSystemsRequestRunsTheHostsExitCleanUp) {
  TempDir dir;
  auto tools = dir / "tools";
  std::filesystem::create_directories(tools);
  auto record = dir / "ran";
  testing::write_file(tools / "pkill", "#!/bin/sh\necho \"pkill $*\" >> " + record.string() + "\n");
  std::filesystem::permissions(tools / "pkill", std::filesystem::perms::owner_all);
  shell::HeadlessOptions o;
  o.tools.with(shell::Tool::Pkill, (tools / "pkill").string());
  auto app = make_app(dir.path(), std::move(o));
  host::register_managed_state(*app);

  ExitSequence exits(host::exit_hook);
  ASSERT_TRUE(exits.system_request().start_cleanup);
  EXPECT_FALSE(std::filesystem::exists(record));  // nothing before the queued clean-up runs
  exits.finish_system_request(*app);
  EXPECT_EQ(testing::read_file(record), "pkill -x sing-box\n");
  EXPECT_EQ(exits.system_request().reply, TerminateReply::Now);
}

}  // namespace
}  // namespace orvyn
