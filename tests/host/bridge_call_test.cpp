#include "shell/bridge_call.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/app_url.h"
#include "shell/asset_response.h"
#include "shell/content_policy.h"

namespace orvyn {
namespace {

using shell::accept_bridge_message;
using shell::BridgeSender;

const std::string kCall = R"({"command":"singbox_status","args":"{\"a\":1}"})";

TEST(BridgeCall, OnlyTheAppsTopFrameMayCall) {
  struct Case {
    BridgeSender sender;
    bool accepted;
  };
  const Case cases[] = {
      {{"app://main/index.html", true}, true},
      {{"app://main/", true}, true},
      {{"app://main/index.html", false}, false},  // a frame inside the page
      {{"app://mainx/index.html", true}, false},
      {{"app://other/index.html", true}, false},
      {{"https://main/index.html", true}, false},
      {{"about:blank", true}, false},
      {{"", true}, false},
  };
  for (const auto& c : cases) {
    auto call = accept_bridge_message(c.sender, kCall);
    EXPECT_EQ(call.ok(), c.accepted) << c.sender.page_url;
    if (!c.accepted) {
      EXPECT_EQ(call.error(), "not allowed") << c.sender.page_url;
    }
  }
}

TEST(BridgeCall, TheBodyMustBeABridgeMessage) {
  BridgeSender app{"app://main/index.html", true};
  auto call = accept_bridge_message(app, kCall);
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call->command, "singbox_status");
  EXPECT_EQ(call->args.dump(), R"({"a":1})");
  for (const std::optional<std::string>& body :
       {std::optional<std::string>(), std::optional<std::string>("{}"),
        std::optional<std::string>(R"({"command":"x","args":"[1]"})"),
        std::optional<std::string>(R"({"command":1,"args":"{}"})"),
        std::optional<std::string>("not json")}) {
    auto refused = accept_bridge_message(app, body);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "invalid bridge message");
  }
}

TEST(BridgeCall, AnswersAreJsonTextInOrderOrTheErrorText) {
  Json value = Json::object();
  value["running"] = true;
  value["pid"] = nullptr;
  value["lastError"] = "坏\xff";
  auto ok = shell::bridge_answer(Result<Json>(value));
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.text, "{\"running\":true,\"pid\":null,\"lastError\":\"坏\xEF\xBF\xBD\"}");
  auto failed = shell::bridge_answer(Result<Json>(Err("端口被占用")));
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "端口被占用");
}

TEST(BridgeCall, TheScriptDefinesTheHostObjectOnTheAppsPageOnly) {
  std::string script = shell::kBridgeScript;
  EXPECT_NE(script.find("location.protocol !== \"app:\""), std::string::npos);
  EXPECT_NE(script.find("location.host !== \"main\""), std::string::npos);
  EXPECT_NE(script.find(std::string("handlers.") + shell::kBridgeHandlerName), std::string::npos);
  EXPECT_NE(script.find("Object.freeze"), std::string::npos);
  EXPECT_NE(script.find("__ORVYN_HOST__"), std::string::npos);
}

TEST(AppUrl, PathsNavigationAndOrigin) {
  EXPECT_EQ(shell::app_url_path("app://main/index.html"), "/index.html");
  EXPECT_EQ(shell::app_url_path("app://main/"), "/");
  EXPECT_EQ(shell::app_url_path("app://main/assets/a.js?v=1#x"), "/assets/a.js");
  EXPECT_EQ(shell::app_url_path("app://main/plan#top"), "/plan");
  EXPECT_EQ(shell::app_url_path("app://main"), std::nullopt);
  EXPECT_EQ(shell::app_url_path("app://evil/index.html"), std::nullopt);
  EXPECT_EQ(shell::app_url_path("https://main/index.html"), std::nullopt);
  EXPECT_TRUE(shell::is_allowed_navigation("app://main/index.html"));
  EXPECT_TRUE(shell::is_allowed_navigation("about:blank"));
  EXPECT_FALSE(shell::is_allowed_navigation("https://example.test/"));
  EXPECT_FALSE(shell::is_allowed_navigation("about:blank#x"));
  EXPECT_FALSE(shell::is_allowed_navigation("file:///etc/passwd"));
  EXPECT_TRUE(shell::is_app_url(shell::kEntryUrl));
}

TEST(AssetResponse, HeadersAndInflatedSize) {
  // gzip trailer: CRC32, then the size 0x00012345 little-endian.
  const unsigned char bytes[] = {0x1f, 0x8b, 0, 0, 0, 0, 0x45, 0x23, 0x01, 0x00};
  shell::EmbeddedAsset asset{"/x.js", "text/javascript", bytes, sizeof bytes};
  EXPECT_EQ(shell::inflated_size(asset), 0x12345);
  shell::EmbeddedAsset tiny{"/t", "text/plain", bytes, 3};
  EXPECT_EQ(shell::inflated_size(tiny), -1);
  auto headers = shell::asset_response_headers(asset);
  ASSERT_EQ(headers.size(), 4U);
  EXPECT_EQ(headers[0], (std::pair<std::string, std::string>{"Content-Type", "text/javascript"}));
  EXPECT_EQ(headers[1].second, "nosniff");
  EXPECT_EQ(headers[3].first, "Content-Security-Policy");
  EXPECT_EQ(headers[3].second, shell::content_security_policy());
}

}  // namespace
}  // namespace orvyn
