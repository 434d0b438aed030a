#include "shell/process_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.h"

namespace orvyn::shell {
namespace {

using orvyn::testing::read_file;
using orvyn::testing::TempDir;
using orvyn::testing::write_file;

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
  EXPECT_EQ(p.path(Tool::Pkill), "pkill");  // through the search path
}

}  // namespace
}  // namespace orvyn::shell
