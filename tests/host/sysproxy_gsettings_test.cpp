// The system proxy controller with the Linux backend: the GVariant text it
// writes and reads, and the real gsettings in a private desktop session.
#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/host.h"
#include "lib/text.h"
#include "sysproxy/gsettings_backend.h"
#include "sysproxy/gvariant_text.h"
#include "sysproxy/system_proxy.h"
#include "test_support.h"

namespace orvyn::sysproxy {
namespace {

using orvyn::testing::LogRecorder;
using orvyn::testing::TempDir;

TEST(GvariantText, StringsAreQuotedSoTheyStayStrings) {
  struct Case {
    std::string_view value;
    std::string_view literal;
  };
  for (const auto& c : std::vector<Case>{
           {"127.0.0.1", "'127.0.0.1'"},
           {"", "''"},
           {"it's", R"('it\'s')"},
           {R"(a\b)", R"('a\\b')"},
           {"a'], 'b", R"('a\'], \'b')"},
           {"tab\there\n", R"('tab\u0009here\u000a')"},
           {"代理", "'代理'"},
       }) {
    EXPECT_EQ(gvariant_string(c.value), c.literal) << c.value;
    EXPECT_EQ(parse_gvariant_string(c.literal), std::string(c.value)) << c.literal;
  }
  std::array<std::string_view, 2> two = {"a", "b'c"};
  EXPECT_EQ(gvariant_string_array(two), R"(['a', 'b\'c'])");
  EXPECT_EQ(gvariant_string_array({}), "@as []");
}

TEST(GvariantText, ParsesWhatGsettingsPrints) {
  EXPECT_EQ(parse_gvariant_string(R"("it's")"), "it's");
  EXPECT_EQ(parse_gvariant_string(R"('\u00e9\U0001F600')"), "é😀");
  EXPECT_EQ(parse_gvariant_string(" 'manual'\n"), "manual");
  for (std::string_view bad : {"manual", "'open", R"('a\')", "'a' 'b'", R"('\u12')", ""}) {
    EXPECT_EQ(parse_gvariant_string(bad), std::nullopt) << bad;
  }
  using V = std::vector<std::string>;
  EXPECT_EQ(parse_gvariant_string_array("['localhost', '127.0.0.0/8', '::1']"),
            (V{"localhost", "127.0.0.0/8", "::1"}));
  EXPECT_EQ(parse_gvariant_string_array("@as []"), V{});
  EXPECT_EQ(parse_gvariant_string_array("[]"), V{});
  EXPECT_EQ(parse_gvariant_string_array(R"(["a'b", 'c,d'])"), (V{"a'b", "c,d"}));
  for (std::string_view bad : {"['a',]", "['a' 'b']", "'a'", "[a]", "['a'"}) {
    EXPECT_EQ(parse_gvariant_string_array(bad), std::nullopt) << bad;
  }
}

std::string listing(std::string_view mode, std::string_view http, std::string_view socks,
                    std::string_view https = "'' 0") {
  auto host_port = [](std::string_view schema, std::string_view hp) {
    auto space = hp.find(' ');
    return fmt::format("org.gnome.system.proxy.{} host {}\norg.gnome.system.proxy.{} port {}\n",
                       schema, hp.substr(0, space), schema, hp.substr(space + 1));
  };
  return fmt::format(
      "org.gnome.system.proxy autoconfig-url ''\n"
      "org.gnome.system.proxy ignore-hosts ['127.0.0.1', 'localhost', '10.0.0.0/8', "
      "'172.16.0.0/12', '192.168.0.0/16', '*.local']\n"
      "org.gnome.system.proxy mode {}\n"
      "org.gnome.system.proxy use-same-proxy true\n"
      "org.gnome.system.proxy.ftp host ''\norg.gnome.system.proxy.ftp port 0\n"
      "org.gnome.system.proxy.http enabled false\n{}{}{}",
      mode, host_port("http", http), host_port("https", https), host_port("socks", socks));
}

TEST(GsettingsListing, IsOursWhenManualAndWebOrSocksAtTheEngine) {
  struct Case {
    std::string text;
    bool ours;
  };
  for (const auto& c : std::vector<Case>{
           {listing("'manual'", "'127.0.0.1' 15490", "'127.0.0.1' 15490"), true},
           {listing("'manual'", "'' 8080", "'127.0.0.1' 15490"), true},
           {listing("'manual'", "'127.0.0.1' 15490", "'' 0"), true},
           {listing("'none'", "'127.0.0.1' 15490", "'127.0.0.1' 15490"), false},
           {listing("'auto'", "'127.0.0.1' 15490", "'' 0"), false},
           {listing("'manual'", "'127.0.0.1' 15491", "'10.0.0.1' 15490"), false},
           {listing("'manual'", "'localhost' 15490", "'' 0"), false},
           {listing("'manual'", "'' 8080", "'' 0", "'127.0.0.1' 15490"), false},  // HTTPS only
           {"", false},
       }) {
    EXPECT_EQ(desktop_proxy_is_ours(parse_proxy_listing(c.text)), c.ours) << c.text;
  }
}

TEST(GsettingsListing, MismatchNamesTheFirstSettingThatDidNotStick) {
  HostPort engine{"127.0.0.1", "15490"};
  auto set = parse_proxy_listing(
      listing("'manual'", "'127.0.0.1' 15490", "'127.0.0.1' 15490", "'127.0.0.1' 15490"));
  EXPECT_EQ(proxy_settings_mismatch(set, true, engine), std::nullopt);
  EXPECT_EQ(proxy_settings_mismatch(set, false, {}),
            "设置未生效: org.gnome.system.proxy mode 读回为 'manual'，应为 'none'");

  auto defaults = parse_proxy_listing(listing("'none'", "'' 8080", "'' 0"));
  EXPECT_EQ(proxy_settings_mismatch(defaults, false, {}), std::nullopt);
  EXPECT_EQ(proxy_settings_mismatch(defaults, true, engine),
            "设置未生效: org.gnome.system.proxy.http host 读回为 ''，应为 '127.0.0.1'");

  auto wrong_port = parse_proxy_listing(
      listing("'manual'", "'127.0.0.1' 15490", "'127.0.0.1' 1080", "'127.0.0.1' 15490"));
  EXPECT_EQ(proxy_settings_mismatch(wrong_port, true, engine),
            "设置未生效: org.gnome.system.proxy.socks port 读回为 1080，应为 15490");

  set.ignore_hosts = "@as []";
  EXPECT_EQ(proxy_settings_mismatch(set, true, engine),
            "设置未生效: org.gnome.system.proxy ignore-hosts 读回为 @as []，应为 ['127.0.0.1', "
            "'localhost', '10.0.0.0/8', '172.16.0.0/12', '192.168.0.0/16', '*.local']");
  EXPECT_EQ(proxy_settings_mismatch(parse_proxy_listing(""), false, {}),
            "设置未生效: org.gnome.system.proxy mode 读回为 （无），应为 'none'");
}

// ---------------------------------------------------------------------------------------------
// The real gsettings. These tests change desktop settings, so they run only inside a private
// session made by tests/host/private_desktop.sh (HOME, XDG folders, session bus and dconf
// database of their own); ctest runs them that way.

bool under(const char* path, const std::string& root) {
  return path != nullptr && std::string_view(path).starts_with(root + "/");
}

std::string gsettings(const std::vector<std::string>& args) {
  auto r = shell::run_program("/usr/bin/gsettings", args, std::chrono::seconds(10));
  EXPECT_TRUE(r.ok() && r->success()) << (r ? r->err : r.error());
  return r ? std::string(trim(r->out)) : std::string();
}

std::string get(const std::string& schema, const std::string& key) {
  return gsettings({"get", schema, key});
}

void put(const std::string& schema, const std::string& key, const std::string& value) {
  gsettings({"set", schema, key, value});
}

const std::string kProxy = "org.gnome.system.proxy";
const std::string kBypassPrinted =
    "['127.0.0.1', 'localhost', '10.0.0.0/8', '172.16.0.0/12', '192.168.0.0/16', '*.local']";

class PrivateDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("ORVYN_PRIVATE_DESKTOP");
    if (root == nullptr) {
      GTEST_SKIP() << "changes desktop settings: run through tests/host/private_desktop.sh";
    }
    // Never anything that could reach the developer's own settings.
    ASSERT_TRUE(under(std::getenv("HOME"), root));
    ASSERT_TRUE(under(std::getenv("XDG_CONFIG_HOME"), root));
    ASSERT_TRUE(under(std::getenv("XDG_RUNTIME_DIR"), root));
    ASSERT_STREQ(std::getenv("GSETTINGS_BACKEND"), "dconf");
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    config_home_ = std::getenv("XDG_CONFIG_HOME");
    gsettings({"reset-recursively", kProxy});
    ASSERT_EQ(get(kProxy, "mode"), "'none'");
  }

  std::unique_ptr<shell::HeadlessApp> start_app(shell::HeadlessOptions options = {}) {
    // The real /usr/bin/gsettings; the exit hook's engine kill and the start-up repairs are not
    // under test here and must not reach the machine.
    options.tools = shell::ToolPaths::system_defaults()
                        .with(shell::Tool::Pkill, "true")
                        .with(shell::Tool::Sh, "/nonexistent/sh")
                        .with(shell::Tool::Osascript, "/nonexistent/osascript")
                        .with(shell::Tool::Killall, "/nonexistent/killall")
                        .with(shell::Tool::Dscacheutil, "/nonexistent/dscacheutil");
    auto app = orvyn::testing::make_app(dir_.path(), std::move(options),
                                        orvyn::testing::SettingsTools::Real);
    host::register_managed_state(*app);
    return app;
  }

  Result<Json> call(shell::HeadlessApp& app, const std::string& name, Json args = Json::object()) {
    Dispatcher d;
    host::install_commands(d);
    return orvyn::testing::call(app, d, name, std::move(args));
  }

  Status setup(shell::HeadlessApp& app) {
    host::SetupContext context;
    context.launch_at_login = &no_login_;
    return host::setup_hook(app, context);
  }

  void expect_engine_proxy() {
    EXPECT_EQ(get(kProxy, "mode"), "'manual'");
    for (const std::string schema : {"http", "https", "socks"}) {
      EXPECT_EQ(get(kProxy + "." + schema, "host"), "'127.0.0.1'") << schema;
      EXPECT_EQ(get(kProxy + "." + schema, "port"), "15490") << schema;
    }
    EXPECT_EQ(get(kProxy, "ignore-hosts"), kBypassPrinted);
  }

  TempDir dir_;
  LogRecorder log_;
  orvyn::testing::FakeLaunchAtLogin no_login_;  // the first-run step is not under test here
  std::filesystem::path config_home_;
};

TEST_F(PrivateDesktop, CommandsSetReadBackAndClear) {
  auto app = start_app();
  auto missing = call(*app, "set_system_proxy");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "command set_system_proxy missing required key server");
  EXPECT_EQ(get(kProxy, "mode"), "'none'");

  auto set = call(*app, "set_system_proxy", {{"server", " 127.0.0.1:15490 "}});
  ASSERT_TRUE(set.ok()) << set.error();
  EXPECT_EQ(*set, Json(nullptr));
  expect_engine_proxy();
  EXPECT_TRUE(app->state<SystemProxyState>()->enabled());
  EXPECT_TRUE(std::filesystem::exists(config_home_ / "dconf" / "user"));  // the private database
  EXPECT_TRUE(
      log_.contains(log::Level::Info, log::kSysproxy, "system proxy enabled: 127.0.0.1:15490"));

  auto clear = call(*app, "clear_system_proxy");
  ASSERT_TRUE(clear.ok()) << clear.error();
  EXPECT_EQ(get(kProxy, "mode"), "'none'");
  EXPECT_EQ(get(kProxy + ".http", "host"), "'127.0.0.1'");  // only switched off
  EXPECT_FALSE(app->state<SystemProxyState>()->enabled());
}

TEST_F(PrivateDesktop, NextStartClearsAProxyThatACrashLeftBehind) {
  {
    auto crashed = start_app();
    ASSERT_TRUE(call(*crashed, "set_system_proxy", {{"server", "127.0.0.1:15490"}}).ok());
  }  // gone without its exit clean-up
  expect_engine_proxy();

  auto next = start_app();
  ASSERT_TRUE(setup(*next).ok());
  EXPECT_EQ(get(kProxy, "mode"), "'none'");
  EXPECT_TRUE(log_.contains(log::Level::Info, log::kSysproxy,
                            "cleared stale system proxy 127.0.0.1:15490"));
  EXPECT_FALSE(next->state<SystemProxyState>()->enabled());

  // A SOCKS proxy alone at the engine is found too.
  put(kProxy + ".socks", "host", "'127.0.0.1'");
  put(kProxy + ".socks", "port", "15490");
  put(kProxy, "mode", "'manual'");
  ASSERT_TRUE(setup(*next).ok());
  EXPECT_EQ(get(kProxy, "mode"), "'none'");
}

TEST_F(PrivateDesktop, StartAndExitLeaveTheUsersOwnProxyAlone) {
  put(kProxy + ".http", "host", "'10.1.2.3'");
  put(kProxy + ".http", "port", "3128");
  put(kProxy + ".socks", "host", "'127.0.0.1'");
  put(kProxy + ".socks", "port", "15491");
  put(kProxy, "mode", "'manual'");
  shell::HeadlessOptions options;
  options.on_run_event = host::exit_hook;
  auto app = start_app(std::move(options));
  ASSERT_TRUE(setup(*app).ok());
  app->request_exit(0);
  EXPECT_EQ(app->run(), 0);
  EXPECT_EQ(get(kProxy, "mode"), "'manual'");
  EXPECT_EQ(get(kProxy + ".http", "host"), "'10.1.2.3'");
}

TEST_F(PrivateDesktop, QuittingClearsTheProxyTheHostSet) {
  shell::HeadlessOptions options;
  options.on_run_event = host::exit_hook;
  auto app = start_app(std::move(options));
  ASSERT_TRUE(call(*app, "set_system_proxy", {{"server", "127.0.0.1:15490"}}).ok());
  app->request_exit(0);
  EXPECT_EQ(app->run(), 0);
  EXPECT_EQ(get(kProxy, "mode"), "'none'");
  EXPECT_FALSE(app->state<SystemProxyState>()->enabled());
}

TEST_F(PrivateDesktop, HostTextIsStoredVerbatim) {
  auto app = start_app();
  const std::string host = R"(evil'], 'x\y)";
  ASSERT_TRUE(call(*app, "set_system_proxy", {{"server", host + ":15490"}}).ok());
  EXPECT_EQ(parse_gvariant_string(get(kProxy + ".http", "host")), host);
  EXPECT_EQ(get(kProxy, "ignore-hosts"), kBypassPrinted);
}

TEST_F(PrivateDesktop, PortThatIsNoNumberIsRefused) {
  auto app = start_app();
  auto r = call(*app, "set_system_proxy", {{"server", "127.0.0.1:abc"}});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("设置系统代理失败（org.gnome.system.proxy）: ")) << r.error();
  EXPECT_GT(r.error().size(), std::string("设置系统代理失败（org.gnome.system.proxy）: ").size());
  EXPECT_EQ(get(kProxy, "mode"), "'none'");  // never switched on
}

// gsettings reports success when it writes to a memory backend: the read-back catches it.
TEST_F(PrivateDesktop, WritesThatDoNotStickAreFailures) {
  auto app = start_app();
  setenv("GSETTINGS_BACKEND", "memory", 1);
  auto r = call(*app, "set_system_proxy", {{"server", "127.0.0.1:15490"}});
  setenv("GSETTINGS_BACKEND", "dconf", 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "设置系统代理失败（org.gnome.system.proxy）: 设置未生效: org.gnome.system.proxy.http "
            "host 读回为 ''，应为 '127.0.0.1'");
  EXPECT_TRUE(log_.contains(
      log::Level::Warn, log::kSysproxy,
      "gsettings on org.gnome.system.proxy failed: 设置未生效: org.gnome.system.proxy.http host "
      "读回为 ''，应为 '127.0.0.1'"));
  EXPECT_FALSE(
      log_.contains(log::Level::Info, log::kSysproxy, "system proxy enabled: 127.0.0.1:15490"));
  EXPECT_EQ(get(kProxy, "mode"), "'none'");
}

}  // namespace
}  // namespace orvyn::sysproxy
