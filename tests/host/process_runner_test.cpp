#include "shell/process_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "lib/text.h"
#include "singbox_support.h"

namespace orvyn::shell {
namespace {

using orvyn::testing::eventually;
using orvyn::testing::read_file;
using orvyn::testing::TempDir;
using orvyn::testing::write_file;
using orvyn::testing::write_script;

TEST(ProcessRunner, FakeToolGetsSeparateArgumentsAndItsOutputComesBack) {
  TempDir dir;
  auto fake = dir / "networksetup";
  write_file(fake,
             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.calls\"; done\necho "
             "out; echo err >&2; exit 4\n");
  chmod(fake.c_str(), 0755);
  PosixProcessRunner runner(ToolPaths::system_defaults().with(Tool::Networksetup, fake.string()));
  auto r = runner.run(Tool::Networksetup, {"-setwebproxy", "Wi-Fi; rm -rf /", "127.0.0.1"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->code, 4);
  EXPECT_FALSE(r->success());
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
  EXPECT_EQ(read_file(dir / "networksetup.calls"), "-setwebproxy\nWi-Fi; rm -rf /\n127.0.0.1\n");
}

TEST(ProcessRunner, MissingToolIsTheSystemsText) {
  PosixProcessRunner runner(
      ToolPaths::system_defaults().with(Tool::Osascript, "/nonexistent/osascript"));
  auto r = runner.run(Tool::Osascript, {"-e", "x"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory");
}

TEST(ProcessRunner, ShippedPathsAreFixed) {
  auto p = ToolPaths::system_defaults();
  EXPECT_EQ(p.path(Tool::Networksetup), "/usr/sbin/networksetup");
  EXPECT_EQ(p.path(Tool::Osascript), "/usr/bin/osascript");
  EXPECT_EQ(p.path(Tool::Sh), "/bin/sh");
  EXPECT_EQ(p.path(Tool::Pkill), "/usr/bin/pkill");      // never through the search path
  EXPECT_EQ(p.path(Tool::Opener), "/usr/bin/xdg-open");  // this Linux build's opener
  EXPECT_EQ(p.path(Tool::Pkexec), "/usr/bin/pkexec");
}

// The administrator prompts wait for a person typing a password; the settings and process tools
// must answer within seconds.
TEST(ProcessRunner, PromptsMayTakeMinutesAndEverydayToolsSeconds) {
  using namespace std::chrono_literals;
  auto p = ToolPaths::system_defaults();
  EXPECT_EQ(p.limit(Tool::Osascript), 5min);
  EXPECT_EQ(p.limit(Tool::Pkexec), 5min);
  EXPECT_EQ(p.limit(Tool::Sh), 1min);
  EXPECT_EQ(p.limit(Tool::Gsettings), 10s);
  EXPECT_EQ(p.limit(Tool::Pkill), 10s);
}

// A process's state from /proc: 'Z' for a zombie (nobody here reaps orphans), nullopt when gone.
std::optional<char> process_state(const std::string& pid) {
  std::string stat = read_file("/proc/" + pid + "/stat");
  auto close = stat.rfind(')');
  if (stat.empty() || close == std::string::npos || close + 2 >= stat.size()) {
    return std::nullopt;
  }
  return stat[close + 2];
}

bool ended(const std::string& pid) {
  auto state = process_state(pid);
  return !state || *state == 'Z';
}

TEST(ProcessRunner, ADescendantHoldingTheOutputDoesNotHoldTheRun) {
  TempDir dir;
  // Like an opener that starts a browser: the browser inherits the output and stays.
  auto tool = write_script(dir / "gsettings",
                           "sleep 30 &\n"
                           "echo $! > \"$0.child\"\n"
                           "echo done\n"
                           "echo warn >&2\n");
  PosixProcessRunner runner(ToolPaths::system_defaults()
                                .with(Tool::Gsettings, tool.string())
                                .with_limit(Tool::Gsettings, std::chrono::seconds(30)));
  auto r = runner.run(Tool::Gsettings, {"get", "x", "y"});
  ASSERT_TRUE(r.ok()) << r.error();  // a run held until the limit would fail instead
  EXPECT_TRUE(r->success());
  EXPECT_EQ(r->out, "done\n");
  EXPECT_EQ(r->err, "warn\n");
  std::string child(trim(read_file(dir / "gsettings.child")));
  EXPECT_FALSE(ended(child));  // a finished tool's descendants are left alone
  kill(std::stoi(child), SIGKILL);
}

TEST(ProcessRunner, AToolStillRunningAtItsLimitEndsWithEverythingItStarted) {
  TempDir dir;
  auto tool = write_script(dir / "gsettings",
                           "sleep 30 &\n"
                           "echo $! > \"$0.child\"\n"
                           "while :; do sleep 1; done\n");
  PosixProcessRunner runner(ToolPaths::system_defaults()
                                .with(Tool::Gsettings, tool.string())
                                .with_limit(Tool::Gsettings, std::chrono::milliseconds(500)));
  auto r = runner.run(Tool::Gsettings, {"set", "x", "y", "z"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), tool.string() + " did not finish within 0.5 s");
  std::string child(trim(read_file(dir / "gsettings.child")));
  ASSERT_FALSE(child.empty());
  EXPECT_TRUE(eventually([&] { return ended(child); }));
}

TEST(ProcessRunner, AnArgumentWithANulIsRefusedBeforeAnythingRuns) {
  TempDir dir;
  auto fake = write_script(dir / "networksetup", "echo ran > \"$0.ran\"\n");
  PosixProcessRunner runner(ToolPaths::system_defaults().with(Tool::Networksetup, fake.string()));
  auto r =
      runner.run(Tool::Networksetup, {"-setwebproxy", "Wi-Fi", std::string("127.0.0.1\0x", 11)});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "an argument holds a NUL byte");
  EXPECT_FALSE(runner.launch(Tool::Networksetup, {std::string("a\0b", 3)}).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "networksetup.ran"));
}

TEST(ProcessRunner, ALaunchedToolIsDetachedAndNotWaitedFor) {
  TempDir dir;
  // It records its argument and where its output goes, then stays (as a browser would).
  auto opener = write_script(dir / "opener",
                             "echo $$ > \"$0.pid\"\n"
                             "out=$(readlink /proc/$$/fd/1)\n"
                             "echo \"$out\" > \"$0.stdout\"\n"
                             "printf '%s\\n' \"$@\" > \"$0.calls.tmp\"\n"
                             "mv \"$0.calls.tmp\" \"$0.calls\"\n"
                             "exec sleep 30\n");
  PosixProcessRunner runner(ToolPaths::system_defaults().with(Tool::Opener, opener.string()));
  ASSERT_TRUE(runner.launch(Tool::Opener, {"https://pay.example.com/x?a=1&b=2"}).ok());
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir / "opener.calls"); }));
  EXPECT_EQ(read_file(dir / "opener.calls"), "https://pay.example.com/x?a=1&b=2\n");
  EXPECT_EQ(read_file(dir / "opener.stdout"), "/dev/null\n");
  kill(std::stoi(std::string(trim(read_file(dir / "opener.pid")))), SIGKILL);

  PosixProcessRunner none(ToolPaths::system_defaults().with(Tool::Opener, "/nonexistent/opener"));
  auto missing = none.launch(Tool::Opener, {"https://example.com"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace orvyn::shell
