// The engine's working directory and its files: configuration, rule sets, logs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lib/dispatcher.h"
#include "singbox/commands.h"
#include "singbox/config_file.h"
#include "singbox/elevated_run.h"
#include "singbox/log_files.h"
#include "singbox/orphan.h"
#include "singbox/rule_sets.h"
#include "singbox/work_dir.h"
#include "singbox_support.h"

namespace orvyn::singbox {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::fake_tool;
using testing::LogRecorder;
using testing::make_app;
using testing::read_file;
using testing::TempDir;
using testing::tool_calls;
using testing::write_file;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777U;
}

Dispatcher commands() {
  Dispatcher d;
  register_commands(d);
  return d;
}

TEST(SingboxConfig, RoundTripOfAnyTextAndReadBeforeWriteFails) {
  TempDir dir;
  auto app = make_app(dir.path());
  auto d = commands();
  LogRecorder logs;

  auto before = call(*app, d, "read_singbox_config");
  ASSERT_FALSE(before.ok());
  EXPECT_EQ(before.error(), "config.json not found; call write_singbox_config first");

  const std::string text = "not json {\n\t\"密码\": 'x' \\ \r\n";
  auto written = call(*app, d, "write_singbox_config", {{"configJson", text}});
  ASSERT_TRUE(written.ok()) << written.error();
  const auto path = dir / "data/config.json";
  EXPECT_EQ(*written, Json(path.string()));
  EXPECT_EQ(read_file(path), text);
  auto read = call(*app, d, "read_singbox_config");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, Json(text));
  EXPECT_TRUE(logs.contains(log::Level::Info, log::kSingbox,
                            "sing-box config written to " + path.string()));

  auto missing = call(*app, d, "write_singbox_config");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "command write_singbox_config missing required key configJson");
}

TEST(SingboxConfig, FileAndNewFolderAreForTheUserOnlyEvenOverAWiderOldFile) {
  TempDir dir;
  auto app = make_app(dir.path());
  auto data = dir / "data";
  auto old_umask = umask(022);
  ASSERT_TRUE(write_singbox_config(*app, "first").ok());
  EXPECT_EQ(mode_of(data), 0700U);
  EXPECT_EQ(mode_of(data / "config.json"), 0600U);

  chmod((data / "config.json").c_str(), 0644);
  ASSERT_TRUE(write_singbox_config(*app, "second").ok());
  umask(old_umask);
  EXPECT_EQ(mode_of(data / "config.json"), 0600U);
  EXPECT_EQ(read_file(data / "config.json"), "second");
  for (const auto& e : fs::directory_iterator(data)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

TEST(SingboxConfig, ErrorsAreTheSystemsTexts) {
  TempDir dir;
  write_file(dir / "data", "a file where the folder should be");
  auto app = make_app(dir.path());
  auto w = write_singbox_config(*app, "x");
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "File exists");
  auto r = read_singbox_config(*app);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "File exists");

  TempDir other;
  auto app2 = make_app(other.path());
  write_file(other / "data/config.json", "bad \xff\xfe utf-8");
  auto bad = read_singbox_config(*app2);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "stream did not contain valid UTF-8");
}

TEST(SingboxRuleSets, CopiesMissingOnesKeepsExistingAndSkipsAbsentSources) {
  TempDir dir;
  auto app = make_app(dir.path());
  LogRecorder logs;
  auto rules = dir / "resources/rules";
  write_file(rules / "geosite-cn.srs", "SRS\x01site");
  write_file(rules / "geoip-cn.srs", "SRS\x01ip-new");
  // "geosite-geolocation-!cn.srs" is missing from the resources.
  write_file(dir / "data/geoip-cn.srs", "SRS\x01ip-old");

  ASSERT_TRUE(ensure_cn_rule_sets(*app).ok());
  EXPECT_EQ(read_file(dir / "data/geosite-cn.srs"), "SRS\x01site");
  EXPECT_EQ(read_file(dir / "data/geoip-cn.srs"), "SRS\x01ip-old");  // never replaced
  EXPECT_FALSE(fs::exists(dir / "data/geosite-geolocation-!cn.srs"));
  EXPECT_TRUE(
      logs.contains(log::Level::Info, log::kSingbox,
                    "copied rule set geosite-cn.srs to " + (dir / "data/geosite-cn.srs").string()));
  EXPECT_EQ(logs.records().size(), 1U);  // nothing about the missing one

  // A rule set deleted while running is copied again before the next configuration write.
  fs::remove(dir / "data/geosite-cn.srs");
  ASSERT_TRUE(write_singbox_config(*app, "{}").ok());
  EXPECT_EQ(read_file(dir / "data/geosite-cn.srs"), "SRS\x01site");
}

TEST(SingboxRuleSets, AFailedCopyStopsAtOnceAndLeavesNoPartialFile) {
  TempDir dir;
  auto app = make_app(dir.path());
  fs::create_directories(dir / "resources/rules/geosite-cn.srs");  // unreadable as a file
  write_file(dir / "resources/rules/geoip-cn.srs", "SRS\x01ip");
  auto r = ensure_cn_rule_sets(*app);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Is a directory");
  EXPECT_FALSE(fs::exists(dir / "data/geosite-cn.srs"));
  EXPECT_FALSE(fs::exists(dir / "data/geoip-cn.srs"));  // the rest was not handled

  auto w = write_singbox_config(*app, "{}");
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "Is a directory");
  EXPECT_FALSE(fs::exists(dir / "data/config.json"));
}

TEST(SingboxLogFiles, BothLogsAreDeletedAndAFailureIsAWarning) {
  TempDir dir;
  auto app = make_app(dir.path());
  write_file(dir / "data/box.log", "old");
  write_file(dir / "data/singbox-tun.log", "old");
  write_file(dir / "data/config.json", "kept");
  reset_singbox_log_files(*app);
  EXPECT_FALSE(fs::exists(dir / "data/box.log"));
  EXPECT_FALSE(fs::exists(dir / "data/singbox-tun.log"));
  EXPECT_TRUE(fs::exists(dir / "data/config.json"));
  reset_singbox_log_files(*app);  // nothing there: nothing happens

  LogRecorder logs;
  fs::create_directories(dir / "data/box.log");  // cannot be deleted as a file
  write_file(dir / "data/singbox-tun.log", "old");
  reset_singbox_log_files(*app);
  EXPECT_TRUE(logs.contains(
      log::Level::Warn, log::kSingbox,
      "reset sing-box log: delete " + (dir / "data/box.log").string() + ": Is a directory"));
  EXPECT_FALSE(fs::exists(dir / "data/singbox-tun.log"));  // and it went on
}

TEST(SingboxOrphans, PkillEndsEveryEngineByExactName) {
  TempDir dir;
  auto pkill = fake_tool(dir.path(), "pkill", "exit 1\n");
  shell::PosixProcessRunner tools(
      shell::ToolPaths::system_defaults().with(shell::Tool::Pkill, pkill.string()));
  kill_orphan_singbox(tools);  // its failure is ignored
  EXPECT_EQ(tool_calls(dir.path(), "pkill"),
            (std::vector<std::vector<std::string>>{{"-x", "sing-box"}}));

  shell::PosixProcessRunner missing(
      shell::ToolPaths::system_defaults().with(shell::Tool::Pkill, "/nonexistent/pkill"));
  kill_orphan_singbox(missing);  // a failure to start is ignored too
}

TEST(SingboxElevation, QuotingAndTheAdministratorScript) {
  struct Case {
    std::string in;
    std::string quoted;
  };
  for (const auto& c : std::vector<Case>{
           {"Wi-Fi", "'Wi-Fi'"},
           {"", "''"},
           {"Bob's Wi-Fi", "'Bob'\\''s Wi-Fi'"},
           {"$(reboot) `x` \"y\"", "'$(reboot) `x` \"y\"'"},
       }) {
    EXPECT_EQ(shell_quote(c.in), c.quoted) << c.in;
  }
  EXPECT_EQ(
      elevated_script("/bin/rm -rf '/a \"b\"' 'c\\d'"),
      "do shell script \"/bin/rm -rf '/a \\\"b\\\"' 'c\\\\d'\" with administrator privileges");

  TempDir dir;
  auto osa = fake_tool(dir.path(), "osascript", "exit 1\n");
  shell::PosixProcessRunner tools(
      shell::ToolPaths::system_defaults().with(shell::Tool::Osascript, osa.string()));
  auto run = run_elevated(tools, "/bin/echo \"hi\"");
  ASSERT_TRUE(run.ok());
  EXPECT_FALSE(run->success());  // a refused prompt
  EXPECT_EQ(tool_calls(dir.path(), "osascript"),
            (std::vector<std::vector<std::string>>{
                {"-e", "do shell script \"/bin/echo \\\"hi\\\"\" with administrator privileges"}}));
}

}  // namespace
}  // namespace orvyn::singbox
