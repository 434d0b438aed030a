#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "autostart/launch_at_login.h"
#include "test_support.h"

namespace orvyn::autostart {
namespace {

using orvyn::testing::read_file;
using orvyn::testing::TempDir;
using orvyn::testing::write_file;

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

ExePath exe_at(std::string path) {
  return [path = std::move(path)]() -> Result<std::filesystem::path> {
    return std::filesystem::path(path);
  };
}

TEST(LaunchAgent, PlistIsExactlyTheFifteenLines) {
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "  <key>Label</key>\n"
      "  <string>ORVYNJS</string>\n"
      "  <key>ProgramArguments</key>\n"
      "  <array>\n"
      "    <string>/Apps/R&amp;D &lt;new&gt; &quot;x&quot; "
      "it's/ORVYNJS.app/Contents/MacOS/orvynjs</string>\n"
      "    <string>--minimized</string>\n"
      "  </array>\n"
      "  <key>RunAtLoad</key>\n"
      "  <true/>\n"
      "</dict>\n"
      "</plist>\n";
  TempDir home;
  auto agent =
      make_launch_agent(env_of({{"HOME", home.path().string()}}),
                        exe_at("/Apps/R&D <new> \"x\" it's/ORVYNJS.app/Contents/MacOS/orvynjs"));
  ASSERT_TRUE(agent->enable().ok());  // creates the missing LaunchAgents folder
  auto plist = home / "Library/LaunchAgents/ORVYNJS.plist";
  EXPECT_EQ(read_file(plist), expected);
  EXPECT_TRUE(agent->is_enabled());
  ASSERT_TRUE(agent->enable().ok());
  EXPECT_EQ(read_file(plist), expected);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / "Library/LaunchAgents"), {}),
            1);
}

TEST(LaunchAgent, EscapeOrderAmpersandFirst) {
  EXPECT_EQ(xml_escape("&lt;"), "&amp;lt;");
  EXPECT_EQ(xml_escape("a'b\"c<d>e&f"), "a'b&quot;c&lt;d&gt;e&amp;f");
}

// Both backends follow the same rules: a table runs each case on each.
struct Backend {
  const char* name;
  std::unique_ptr<LaunchAtLogin> (*make)(EnvLookup, ExePath);
  std::filesystem::path (*file)(const std::filesystem::path& home);
};

const Backend kBackends[] = {
    {"launch agent", make_launch_agent,
     [](const std::filesystem::path& home) { return home / "Library/LaunchAgents/ORVYNJS.plist"; }},
    {"xdg autostart", make_xdg_autostart,
     [](const std::filesystem::path& home) { return home / ".config/autostart/ORVYNJS.desktop"; }},
};

TEST(LaunchAtLogin, RulesOfEveryBackend) {
  for (const auto& b : kBackends) {
    SCOPED_TRACE(b.name);
    TempDir home;
    auto env = env_of({{"HOME", home.path().string()}});
    auto login = b.make(env, exe_at("/opt/R&D tools/orvynjs"));
    auto file = b.file(home.path());

    EXPECT_TRUE(login->disable().ok());  // nothing there: fine
    EXPECT_FALSE(login->is_enabled());
    ASSERT_TRUE(login->enable().ok());
    EXPECT_TRUE(login->is_enabled());

    // Another copy of the program at another path reads it as off.
    EXPECT_FALSE(b.make(env, exe_at("/other/orvynjs"))->is_enabled());

    // Edited by hand to drop "--minimized": off.
    std::string text = read_file(file);
    auto at = text.find("--minimized");
    ASSERT_NE(at, std::string::npos);
    write_file(file, text.substr(0, at) + text.substr(at + 11));
    EXPECT_FALSE(login->is_enabled());

    // Not UTF-8: off.
    write_file(file, text + "\xff");
    EXPECT_FALSE(login->is_enabled());

    ASSERT_TRUE(login->enable().ok());
    ASSERT_TRUE(login->disable().ok());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(login->is_enabled());

    // No HOME: the system's text, and disable still succeeds.
    auto homeless = b.make(env_of({}), exe_at("/opt/orvynjs"));
    auto r = homeless->enable();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "environment variable not found");
    EXPECT_TRUE(homeless->disable().ok());
    EXPECT_FALSE(homeless->is_enabled());
  }
}

TEST(LaunchAtLogin, UnwritableFolderGivesTheSystemsText) {
  for (const auto& b : kBackends) {
    SCOPED_TRACE(b.name);
    TempDir home;
    write_file(home / "Library", "a file");
    write_file(home / ".config", "a file");
    auto login = b.make(env_of({{"HOME", home.path().string()}}), exe_at("/opt/orvynjs"));
    auto r = login->enable();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Not a directory");
  }
}

TEST(XdgAutostart, ExecQuotingFollowsTheDesktopEntryRules) {
  struct Case {
    std::string arg;
    std::string exec;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/orvynjs", "/usr/bin/orvynjs"},
      {"/opt/My App/orvynjs", "\"/opt/My App/orvynjs\""},
      {"/opt/a\"b/x", "\"/opt/a\\\\\"b/x\""},  // \" then the value escape of '\'
      {"/opt/$HOME/x", "\"/opt/\\\\$HOME/x\""},
      {"/opt/100%/x", "/opt/100%%/x"},
      {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
      {"/opt/R&D/x", "\"/opt/R&D/x\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_exec_arg(c.arg), c.exec) << c.arg;
  }
}

TEST(XdgAutostart, EntryFileAndConfigHome) {
  TempDir dir;
  auto login = make_xdg_autostart(
      env_of({{"HOME", (dir / "home").string()}, {"XDG_CONFIG_HOME", (dir / "cfg").string()}}),
      exe_at("/opt/My App/orvynjs"));
  ASSERT_TRUE(login->enable().ok());
  EXPECT_EQ(
      read_file(dir / "cfg/autostart/ORVYNJS.desktop"),
      "[Desktop Entry]\nType=Application\nName=ORVYNJS\nExec=\"/opt/My App/orvynjs\" --minimized\n"
      "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_TRUE(login->is_enabled());
}

}  // namespace
}  // namespace orvyn::autostart
