// The system proxy controller with the macOS backend, against the stateful
// fake networksetup.
#include <gtest/gtest.h>

#include "fake_networksetup.h"
#include "sysproxy/networksetup_backend.h"
#include "sysproxy/system_proxy.h"
#include "test_support.h"

namespace orvyn::sysproxy {
namespace {

using orvyn::testing::FakeNetworksetup;
using orvyn::testing::LogRecorder;
using orvyn::testing::TempDir;
using Calls = std::vector<std::vector<std::string>>;
using J = nlohmann::json;  // compared without regard to key order

const J kOff = {{"enabled", false}, {"server", ""}, {"port", "0"}};

J service(const std::string& name, bool enabled = true) {
  return {{"name", name}, {"enabled", enabled}};
}

J proxy_at(const std::string& server, const std::string& port, bool enabled = true) {
  return {{"enabled", enabled}, {"server", server}, {"port", port}};
}

const std::vector<std::string> kBypass(kBypassList.begin(), kBypassList.end());

Calls enable_calls(const std::string& svc, const std::string& host, const std::string& port) {
  std::vector<std::string> bypass = {"-setproxybypassdomains", svc};
  bypass.insert(bypass.end(), kBypass.begin(), kBypass.end());
  return {{"-setwebproxy", svc, host, port},
          {"-setsecurewebproxy", svc, host, port},
          {"-setsocksfirewallproxy", svc, host, port},
          bypass};
}

Calls disable_calls(const std::string& svc) {
  return {{"-setwebproxystate", svc, "off"},
          {"-setsecurewebproxystate", svc, "off"},
          {"-setsocksfirewallproxystate", svc, "off"}};
}

Calls concat(std::initializer_list<Calls> parts) {
  Calls all;
  for (const auto& p : parts) {
    all.insert(all.end(), p.begin(), p.end());
  }
  return all;
}

const Calls kList = {{"-listallnetworkservices"}};

class NetworksetupProxy : public ::testing::Test {
 protected:
  void start(const std::vector<J>& services) {
    J state = J::object();
    state["services"] = services;
    fake_ = std::make_unique<FakeNetworksetup>(dir_.path(), state);
    runner_ = std::make_unique<shell::PosixProcessRunner>(fake_->tool_paths());
    backend_ = std::make_unique<NetworksetupBackend>(*runner_);
  }
  FakeNetworksetup& fake() { return *fake_; }
  NetworksetupBackend& backend() { return *backend_; }
  shell::ProcessRunner& runner() { return *runner_; }

  TempDir dir_;
  LogRecorder log_;
  SystemProxyState state_;

 private:
  std::unique_ptr<FakeNetworksetup> fake_;
  std::unique_ptr<shell::PosixProcessRunner> runner_;
  std::unique_ptr<NetworksetupBackend> backend_;
};

TEST_F(NetworksetupProxy, TrimmedServerIsSetOnEveryEnabledServiceInOrder) {
  start({service("Wi-Fi"), service("Bluetooth PAN", false), service("USB 10/100/1000 LAN")});
  ASSERT_TRUE(set_system_proxy(backend(), " 127.0.0.1:15490 ", state_).ok());

  EXPECT_EQ(fake().calls(), concat({kList, enable_calls("Wi-Fi", "127.0.0.1", "15490"),
                                    enable_calls("USB 10/100/1000 LAN", "127.0.0.1", "15490")}));
  for (const std::string svc : {"Wi-Fi", "USB 10/100/1000 LAN"}) {
    for (const std::string kind : {"web", "secureWeb", "socks"}) {
      EXPECT_EQ(fake().proxy(svc, kind), proxy_at("127.0.0.1", "15490")) << svc << " " << kind;
    }
    EXPECT_EQ(fake().find(svc).at("bypass"), J(kBypass));
  }
  EXPECT_EQ(fake().proxy("Bluetooth PAN", "web"), kOff);  // disabled: never touched
  EXPECT_TRUE(state_.enabled());
  EXPECT_TRUE(
      log_.contains(log::Level::Info, log::kSysproxy, "system proxy enabled: 127.0.0.1:15490"));
}

TEST_F(NetworksetupProxy, ServerWithoutColonFailsAndChangesNothing) {
  start({service("Wi-Fi"), service("Ethernet")});
  auto s = set_system_proxy(backend(), "localhost", state_);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "proxy server 格式错误: localhost");
  EXPECT_EQ(fake().calls(), kList);
  EXPECT_EQ(fake().proxy("Wi-Fi", "web"), kOff);
  EXPECT_FALSE(state_.enabled());
}

TEST_F(NetworksetupProxy, ServerIsSplitAtItsLastColon) {
  start({service("Wi-Fi")});
  ASSERT_TRUE(set_system_proxy(backend(), "fe80::1:8080", state_).ok());
  EXPECT_EQ(fake().proxy("Wi-Fi", "socks"), proxy_at("fe80::1", "8080"));

  struct Case {
    std::string_view server;
    std::optional<std::pair<std::string_view, std::string_view>> split;
  };
  for (const auto& c : std::vector<Case>{
           {"127.0.0.1:15490", {{"127.0.0.1", "15490"}}},
           {"a:b:c", {{"a:b", "c"}}},
           {":15490", {{"", "15490"}}},
           {"127.0.0.1:", {{"127.0.0.1", ""}}},
           {"localhost", std::nullopt},
       }) {
    auto got = split_server(c.server);
    ASSERT_EQ(got.has_value(), c.split.has_value()) << c.server;
    if (got) {
      EXPECT_EQ(got->host, c.split->first) << c.server;
      EXPECT_EQ(got->port, c.split->second) << c.server;
    }
  }
}

TEST_F(NetworksetupProxy, BlankServerRunsNothing) {
  start({service("Wi-Fi")});
  for (std::string_view blank : {"", "   ", "\t\n"}) {
    auto s = set_system_proxy(backend(), blank, state_);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "proxy server 不能为空");
  }
  EXPECT_EQ(fake().calls(), Calls{});
}

TEST_F(NetworksetupProxy, NoEnabledServiceIsAnError) {
  for (const auto& services : {std::vector<J>{}, std::vector<J>{service("Wi-Fi", false)}}) {
    start(services);
    auto set = set_system_proxy(backend(), "127.0.0.1:15490", state_);
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error(), "未找到可配置的网络服务");
    auto clear = clear_system_proxy(backend(), state_);
    ASSERT_FALSE(clear.ok());
    EXPECT_EQ(clear.error(), "未找到可配置的网络服务");
    EXPECT_EQ(fake().calls(), concat({kList, kList}));
  }
  EXPECT_FALSE(state_.enabled());
}

TEST_F(NetworksetupProxy, ListingFailureIsTheToolsTrimmedErrorOrTheSystemsText) {
  start({service("Wi-Fi")});
  fake().fail("-listallnetworkservices", "", "  no permission to list services \n");
  auto s = set_system_proxy(backend(), "127.0.0.1:15490", state_);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "no permission to list services");

  shell::PosixProcessRunner missing(
      shell::ToolPaths::system_defaults().with(shell::Tool::Networksetup, "/nonexistent/tool"));
  NetworksetupBackend absent(missing);
  auto c = clear_system_proxy(absent, state_);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "No such file or directory");
  EXPECT_FALSE(state_.enabled());
}

// A set that fails on one service still changes the others; those must be undone at exit.
TEST_F(NetworksetupProxy, FirstServiceFailingStillSetsSecondAndExitUndoesIt) {
  start({service("Wi-Fi"), service("Ethernet")});
  fake().fail("-setsecurewebproxy", "Wi-Fi", "SecureWebProxy: permission denied\n");

  auto s = set_system_proxy(backend(), "127.0.0.1:15490", state_);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "设置系统代理失败（Wi-Fi）: SecureWebProxy: permission denied");
  EXPECT_TRUE(log_.contains(log::Level::Warn, log::kSysproxy,
                            "networksetup on Wi-Fi failed: SecureWebProxy: permission denied"));
  // Wi-Fi stops at its failing command; Ethernet is set in full.
  EXPECT_EQ(fake().calls(), concat({kList,
                                    Calls{{"-setwebproxy", "Wi-Fi", "127.0.0.1", "15490"},
                                          {"-setsecurewebproxy", "Wi-Fi", "127.0.0.1", "15490"}},
                                    enable_calls("Ethernet", "127.0.0.1", "15490")}));
  EXPECT_EQ(fake().proxy("Wi-Fi", "web"), proxy_at("127.0.0.1", "15490"));
  EXPECT_EQ(fake().proxy("Ethernet", "socks"), proxy_at("127.0.0.1", "15490"));
  EXPECT_TRUE(state_.enabled());
  EXPECT_FALSE(
      log_.contains(log::Level::Info, log::kSysproxy, "system proxy enabled: 127.0.0.1:15490"));

  fake().forget_calls();
  clear_system_proxy_on_exit(backend(), state_);
  EXPECT_EQ(fake().calls(), concat({kList, disable_calls("Wi-Fi"), disable_calls("Ethernet")}));
  for (const std::string svc : {"Wi-Fi", "Ethernet"}) {
    EXPECT_FALSE(fake().proxy(svc, "web").at("enabled")) << svc;
    EXPECT_FALSE(fake().proxy(svc, "socks").at("enabled")) << svc;
  }
  EXPECT_FALSE(state_.enabled());
}

TEST_F(NetworksetupProxy, NextStartClearsWhatACrashLeftBehind) {
  start({service("Wi-Fi"), service("Ethernet")});
  ASSERT_TRUE(set_system_proxy(backend(), "127.0.0.1:15490", state_).ok());
  // The process dies: no exit clean-up. The next start has a fresh flag.
  SystemProxyState next_run;
  clear_system_proxy_on_exit(backend(), next_run);  // flag false: nothing is run
  fake().forget_calls();

  clear_stale_system_proxy_on_startup(backend());
  EXPECT_EQ(fake().calls(), concat({kList, Calls{{"-getwebproxy", "Wi-Fi"}}, kList,
                                    disable_calls("Wi-Fi"), disable_calls("Ethernet")}));
  EXPECT_FALSE(fake().proxy("Ethernet", "secureWeb").at("enabled"));
  EXPECT_TRUE(log_.contains(log::Level::Info, log::kSysproxy,
                            "cleared stale system proxy 127.0.0.1:15490"));
  EXPECT_FALSE(next_run.enabled());  // the start-up clean-up leaves the flag alone
}

TEST_F(NetworksetupProxy, StaleSocksOnlyProxyTurnsAllThreeOffOnEveryEnabledService) {
  J ethernet = service("Ethernet");
  ethernet["socks"] = proxy_at("127.0.0.1", "15490");
  J wifi = service("Wi-Fi");
  wifi["web"] = proxy_at("10.0.0.8", "3128");
  J pan = service("Bluetooth PAN", false);
  pan["web"] = proxy_at("127.0.0.1", "15490");
  start({wifi, pan, ethernet});

  clear_stale_system_proxy_on_startup(backend());
  EXPECT_EQ(fake().calls(), concat({kList,
                                    Calls{{"-getwebproxy", "Wi-Fi"},
                                          {"-getsocksfirewallproxy", "Wi-Fi"},
                                          {"-getwebproxy", "Ethernet"},
                                          {"-getsocksfirewallproxy", "Ethernet"}},
                                    kList, disable_calls("Wi-Fi"), disable_calls("Ethernet")}));
  EXPECT_EQ(fake().proxy("Wi-Fi", "web"), proxy_at("10.0.0.8", "3128", false));
  EXPECT_EQ(fake().proxy("Ethernet", "socks"), proxy_at("127.0.0.1", "15490", false));
  EXPECT_EQ(fake().proxy("Bluetooth PAN", "web"), proxy_at("127.0.0.1", "15490"));
}

TEST_F(NetworksetupProxy, StartUpLeavesSettingsThatAreNotTheEngines) {
  struct Case {
    const char* what;
    J web;
    J secure_web;
    J socks;
  };
  for (const auto& c : std::vector<Case>{
           {"all off", kOff, kOff, kOff},
           {"web off at the engine", proxy_at("127.0.0.1", "15490", false), kOff, kOff},
           {"another port", proxy_at("127.0.0.1", "15491"), kOff, proxy_at("127.0.0.1", "1080")},
           {"another host", proxy_at("localhost", "15490"), kOff, kOff},
           // only the web and SOCKS proxies are looked at
           {"secure web only", kOff, proxy_at("127.0.0.1", "15490"), kOff},
       }) {
    J wifi = service("Wi-Fi");
    wifi["web"] = c.web;
    wifi["secureWeb"] = c.secure_web;
    wifi["socks"] = c.socks;
    start({wifi});
    clear_stale_system_proxy_on_startup(backend());
    for (const auto& call : fake().calls()) {
      EXPECT_TRUE(call[0].starts_with("-get") || call[0] == "-listallnetworkservices")
          << c.what << ": " << call[0];
    }
  }
  EXPECT_TRUE(log_.records().empty());
}

TEST_F(NetworksetupProxy, FailedQueryCountsAsNotOurs) {
  J wifi = service("Wi-Fi");
  wifi["web"] = proxy_at("127.0.0.1", "15490");
  start({wifi});
  fake().fail("-getwebproxy", "Wi-Fi", "query failed");
  clear_stale_system_proxy_on_startup(backend());
  EXPECT_TRUE(fake().proxy("Wi-Fi", "web").at("enabled"));

  fake().fail("-listallnetworkservices", "", "busy");
  clear_stale_system_proxy_on_startup(backend());  // returns silently
  EXPECT_TRUE(log_.records().empty());
}

TEST_F(NetworksetupProxy, StaleClearFailureIsLogged) {
  J wifi = service("Wi-Fi");
  wifi["socks"] = proxy_at("127.0.0.1", "15490");
  start({wifi});
  fake().fail("-setwebproxystate", "Wi-Fi", "denied");
  clear_stale_system_proxy_on_startup(backend());
  EXPECT_TRUE(
      log_.contains(log::Level::Warn, log::kSysproxy,
                    "clear stale system proxy on startup: 设置系统代理失败（Wi-Fi）: denied"));
}

TEST_F(NetworksetupProxy, ClearResetsTheFlagOnlyOnSuccess) {
  start({service("Wi-Fi"), service("Ethernet")});
  ASSERT_TRUE(set_system_proxy(backend(), "127.0.0.1:15490", state_).ok());

  fake().fail("-setsocksfirewallproxystate", "Wi-Fi", "busy");
  auto failed = clear_system_proxy(backend(), state_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "设置系统代理失败（Wi-Fi）: busy");
  EXPECT_TRUE(state_.enabled());
  EXPECT_FALSE(fake().proxy("Ethernet", "socks").at("enabled"));  // the other service went on

  J s = fake().state();
  s["failures"] = J::array();
  fake().set_state(s);
  ASSERT_TRUE(clear_system_proxy(backend(), state_).ok());
  EXPECT_FALSE(state_.enabled());
  EXPECT_TRUE(log_.contains(log::Level::Info, log::kSysproxy, "system proxy cleared"));
  // Turning off leaves servers, ports and the bypass list as they were.
  EXPECT_EQ(fake().proxy("Wi-Fi", "web"), proxy_at("127.0.0.1", "15490", false));
  EXPECT_EQ(fake().find("Wi-Fi").at("bypass"), J(kBypass));
}

TEST_F(NetworksetupProxy, ExitRunsNothingUnlessTheHostSetTheProxyAndLogsFailure) {
  J wifi = service("Wi-Fi");
  wifi["web"] = proxy_at("127.0.0.1", "15490");  // set by someone else, or by a failed run
  start({wifi});
  clear_system_proxy_on_exit(backend(), state_);
  EXPECT_EQ(fake().calls(), Calls{});
  EXPECT_TRUE(fake().proxy("Wi-Fi", "web").at("enabled"));

  state_.set_enabled(true);
  fake().fail("-setwebproxystate", "Wi-Fi", "denied");
  clear_system_proxy_on_exit(backend(), state_);
  EXPECT_TRUE(state_.enabled());
  EXPECT_TRUE(log_.contains(log::Level::Warn, log::kSysproxy,
                            "clear system proxy on exit: 设置系统代理失败（Wi-Fi）: denied"));
}

TEST(MacosProxyOutput, IsOursOnlyWhenOnAtTheEnginesAddress) {
  struct Case {
    std::string_view text;
    bool ours;
  };
  for (const auto& c : std::vector<Case>{
           {"Enabled: Yes\nServer: 127.0.0.1\nPort: 15490\nAuthenticated Proxy Enabled: 0\n", true},
           {"Enabled: YES\nServer: 127.0.0.1\nPort: 15490\n", true},
           {"Enabled: yes \r\nServer:  127.0.0.1 \r\nPort: 15490\r\n", true},
           {"Enabled: No\nServer: 127.0.0.1\nPort: 15490\n", false},
           {"Enabled: Yes\nServer: 127.0.0.1\nPort: 15491\n", false},
           {"Enabled: Yes\nServer: localhost\nPort: 15490\n", false},
           {"Enabled: 1\nServer: 127.0.0.1\nPort: 15490\n", false},
           {"Enabled: Yess\nServer: 127.0.0.1\nPort: 15490\n", false},
           {"Enabled: Yes\nServer: 127.0.0.1\n", false},
           {"Enabled: Yes\nEnabled: No\nServer: 127.0.0.1\nPort: 15490\n", false},
           {"Enabled: No\nServer: 127.0.0.1\nPort: 15490\nEnabled: Yes", true},
           // the authenticated-proxy line does not count as the enabled line
           {"Enabled: No\nServer: 127.0.0.1\nPort: 15490\nAuthenticated Proxy Enabled: Yes\n",
            false},
           {"Server: 127.0.0.1\nPort: 15490\n", false},
           {"", false},
       }) {
    EXPECT_EQ(macos_proxy_output_is_ours(c.text), c.ours) << c.text;
  }
}

TEST_F(NetworksetupProxy, ServiceListSkipsHeaderDisabledAndBlankLines) {
  start({service("Wi-Fi"), service("Bluetooth PAN", false), service("  Thunderbolt Bridge ")});
  auto services = list_macos_network_services(runner());
  ASSERT_TRUE(services.ok()) << services.error();
  EXPECT_EQ(*services, (std::vector<std::string>{"Wi-Fi", "Thunderbolt Bridge"}));
}

}  // namespace
}  // namespace orvyn::sysproxy
