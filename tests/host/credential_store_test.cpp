// The account credentials in the key-value store facility, against a credential
// store in memory: never in the file, moved out of it, kept in memory when no
// credential store answers, and never holding the main loop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fake_secret_store.h"
#include "shell/facilities.h"
#include "test_support.h"

namespace orvyn::shell {
namespace {

using orvyn::testing::FakeSecretStore;
using orvyn::testing::LogRecorder;
using orvyn::testing::make_app;
using orvyn::testing::read_file;
using orvyn::testing::ScopedFileUser;
using orvyn::testing::TempDir;
using orvyn::testing::write_file;

constexpr const char* kAuth = "accountAuthData";
constexpr const char* kToken = "accountClientToken";

class CredentialStore : public ::testing::Test {
 protected:
  void SetUp() override {
    install_facilities(facilities_);
    start();
  }
  void start() {
    app_ = make_app(dir_.path());
    app_->states().manage<StoreFacility>(secrets_);
  }
  // A new run of the program over the same folders and the same credential store.
  void restart() {
    app_.reset();
    start();
  }

  Result<Json> op(const std::string& name, Json args = Json::object()) {
    args["path"] = "settings.json";
    return orvyn::testing::call(*app_, facilities_, "plugin:store|" + name, std::move(args));
  }
  Json get(const std::string& key) { return *op("get", {{"key", key}}); }
  void set(const std::string& key, Json value) {
    auto r = op("set", {{"key", key}, {"value", std::move(value)}});
    ASSERT_TRUE(r.ok()) << r.error();
  }
  [[nodiscard]] std::filesystem::path file() const { return dir_ / "data/settings.json"; }
  Json file_json() const { return Json::parse(read_file(file())); }

  // Starts a call without waiting; the answer lands in *out.
  void start_call(const std::string& name, Json args, std::optional<Result<Json>>* out) {
    args["path"] = "settings.json";
    ASSERT_TRUE(facilities_.dispatch(*app_, "plugin:store|" + name, std::move(args),
                                     [out](Result<Json> r) { out->emplace(std::move(r)); }));
  }
  void run_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      app_->queue().run_one(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(done());
  }

  TempDir dir_;
  std::shared_ptr<FakeSecretStore> secrets_ = std::make_shared<FakeSecretStore>();
  Dispatcher facilities_;
  std::unique_ptr<HeadlessApp> app_;
};

TEST_F(CredentialStore, CredentialsNeverReachTheFileAndSurviveARestart) {
  set(kAuth, "auth-secret-1");
  set("accountLoggedIn", true);
  set(kToken, "token-secret-1");
  set("boardTunMode", false);
  ASSERT_TRUE(op("save").ok());

  std::string text = read_file(file());
  EXPECT_EQ(text.find("secret-1"), std::string::npos) << text;
  EXPECT_EQ(file_json(), Json::parse(R"({"accountLoggedIn":true,"boardTunMode":false})"));
  EXPECT_EQ(secrets_->secret("settings.json", kAuth), "\"auth-secret-1\"");
  EXPECT_EQ(get(kAuth), Json::parse(R"([true,"auth-secret-1"])"));

  restart();
  EXPECT_EQ(get(kAuth), Json::parse(R"([true,"auth-secret-1"])"));
  EXPECT_EQ(*op("has", {{"key", kToken}}), Json(true));
  EXPECT_EQ(*op("entries"), Json::parse(R"([["accountLoggedIn",true],["boardTunMode",false],
      ["accountAuthData","auth-secret-1"],["accountClientToken","token-secret-1"]])"));
  EXPECT_EQ(*op("keys"), Json::parse(R"(["accountLoggedIn","boardTunMode","accountAuthData",
      "accountClientToken"])"));
  EXPECT_EQ(*op("values"), Json::parse(R"([true,false,"auth-secret-1","token-secret-1"])"));
  EXPECT_EQ(*op("length"), Json(4));
}

TEST_F(CredentialStore, AnOldClearTextValueMovesAtItsFirstGet) {
  write_file(file(), R"({"accountAuthData":"old-auth","boardTunMode":true,
                         "accountClientToken":"old-token"})");
  LogRecorder logs;
  EXPECT_EQ(get(kAuth), Json::parse(R"([true,"old-auth"])"));
  EXPECT_EQ(secrets_->secret("settings.json", kAuth), "\"old-auth\"");
  // Only the key that was read has moved so far.
  EXPECT_EQ(file_json(), Json::parse(R"({"boardTunMode":true,"accountClientToken":"old-token"})"));
  EXPECT_TRUE(logs.contains(log::Level::Info, log::kLib,
                            "moved accountAuthData from settings.json to the credential store"));

  // Read again from memory, not from the credential store.
  secrets_->forget_calls();
  EXPECT_EQ(get(kAuth), Json::parse(R"([true,"old-auth"])"));
  EXPECT_TRUE(secrets_->calls().empty());

  // A listing reads the other one and moves it too, listing each key once.
  EXPECT_EQ(*op("keys"), Json::parse(R"(["boardTunMode","accountAuthData","accountClientToken"])"));
  EXPECT_EQ(file_json(), Json::parse(R"({"boardTunMode":true})"));
  EXPECT_EQ(secrets_->secret("settings.json", kToken), "\"old-token\"");
}

TEST_F(CredentialStore, WithoutACredentialStoreValuesLiveInMemoryOnlyAndOneWarningIsLogged) {
  secrets_->fail_with("Cannot autolaunch D-Bus without X11 $DISPLAY");
  LogRecorder logs;
  set(kAuth, "auth-in-memory");
  set(kToken, "token-in-memory");
  EXPECT_EQ(get(kAuth), Json::parse(R"([true,"auth-in-memory"])"));
  EXPECT_EQ(get("nothing"), Json::parse("[false,null]"));
  ASSERT_TRUE(op("save").ok());
  EXPECT_EQ(read_file(file()).find("in-memory"), std::string::npos);

  auto warnings = logs.records();
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_EQ(warnings[0].level, log::Level::Warn);
  EXPECT_EQ(warnings[0].message,
            "credential store unavailable: Cannot autolaunch D-Bus without X11 $DISPLAY; account "
            "credentials are kept in memory only until the program ends");

  // The next run starts signed out: nothing was kept anywhere.
  restart();
  EXPECT_EQ(get(kAuth), Json::parse("[false,null]"));
  EXPECT_EQ(*op("entries"), Json::array());
}

TEST_F(CredentialStore, AnOldValueStaysInTheFileUntilTheCredentialStoreTakesIt) {
  write_file(file(), R"({"accountAuthData":"old-auth","accountClientToken":"old-token"})");
  secrets_->fail_with("the credential store is locked");
  EXPECT_EQ(get(kAuth), Json::parse(R"([true,"old-auth"])"));
  EXPECT_EQ(file_json(),
            Json::parse(R"({"accountAuthData":"old-auth","accountClientToken":"old-token"})"));

  // A new value never goes to the file, and the stale clear-text copy leaves it.
  set(kAuth, "new-auth");
  EXPECT_EQ(file_json(), Json::parse(R"({"accountClientToken":"old-token"})"));
  EXPECT_EQ(get(kAuth), Json::parse(R"([true,"new-auth"])"));

  // Once the credential store answers again, the next run moves what is left.
  secrets_->fail_with("");
  restart();
  EXPECT_EQ(get(kToken), Json::parse(R"([true,"old-token"])"));
  EXPECT_EQ(file_json(), Json::object());
}

TEST_F(CredentialStore, AnEmptyValueRemovesTheSecret) {
  set(kAuth, "auth-1");
  set(kAuth, "");
  EXPECT_FALSE(secrets_->secret("settings.json", kAuth).has_value());
  EXPECT_EQ(get(kAuth), Json::parse(R"([true,""])"));
  set(kToken, "token-1");
  set(kToken, nullptr);
  EXPECT_FALSE(secrets_->secret("settings.json", kToken).has_value());
  restart();
  EXPECT_EQ(get(kAuth), Json::parse("[false,null]"));
}

TEST_F(CredentialStore, ClearAndResetRemoveTheCredentialsToo) {
  for (const char* name : {"clear", "reset"}) {
    set(kAuth, "auth-1");
    set(kToken, "token-1");
    set("appLastInstallId", "macos-1");
    ASSERT_TRUE(op(name).ok()) << name;
    EXPECT_EQ(file_json(), Json::object()) << name;
    EXPECT_FALSE(secrets_->secret("settings.json", kAuth).has_value()) << name;
    EXPECT_FALSE(secrets_->secret("settings.json", kToken).has_value()) << name;
    EXPECT_EQ(get(kAuth), Json::parse("[false,null]")) << name;
    EXPECT_EQ(*op("length"), Json(0)) << name;
  }
}

TEST_F(CredentialStore, AFileThatCannotBeReadIsNeverWrittenOverAndTheCredentialsStay) {
  set("accountLoggedIn", true);
  set("appLastInstallId", "macos-1");
  set("boardClashGlobal", true);
  set(kAuth, "auth-1");
  set(kToken, "token-1");
  const std::string before = read_file(file());
  // The folders may be crossed, the file not read (no permission for anyone).
  ASSERT_EQ(chmod(dir_.path().c_str(), 0711), 0);
  ASSERT_EQ(chmod((dir_ / "data").c_str(), 0711), 0);
  ASSERT_EQ(chmod(file().c_str(), 0), 0);
  {
    ScopedFileUser other;
    restart();
    // What a reinstall check would do: read, wipe, write. Every step fails with the reason.
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
             {"load", Json::object()},
             {"get", {{"key", "appLastInstallId"}}},
             {"get", {{"key", kAuth}}},
             {"clear", Json::object()},
             {"reset", Json::object()},
             {"set", {{"key", "appLastInstallId"}, {"value", "macos-2"}}},
             {"delete", {{"key", kToken}}},
             {"save", Json::object()}}) {
      auto r = op(name, args);
      ASSERT_FALSE(r.ok()) << name;
      EXPECT_EQ(r.error(), "settings.json: Permission denied") << name;
    }
  }
  ASSERT_EQ(chmod(file().c_str(), 0600), 0);
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(secrets_->secret("settings.json", kAuth), "\"auth-1\"");
  EXPECT_EQ(secrets_->secret("settings.json", kToken), "\"token-1\"");
  // Once the file can be read again, the store works without a restart.
  EXPECT_EQ(get("appLastInstallId"), Json::parse(R"([true,"macos-1"])"));
  EXPECT_EQ(get(kAuth), Json::parse(R"([true,"auth-1"])"));
}

TEST_F(CredentialStore, DeleteAnswersWhetherThereWasAValue) {
  EXPECT_EQ(*op("delete", {{"key", kAuth}}), Json(false));
  set(kAuth, "auth-1");
  EXPECT_EQ(*op("delete", {{"key", kAuth}}), Json(true));
  EXPECT_FALSE(secrets_->secret("settings.json", kAuth).has_value());
  // Known only to the credential store (an earlier run).
  secrets_->put("settings.json", kToken, "\"token-1\"");
  EXPECT_EQ(*op("delete", {{"key", kToken}}), Json(true));
  EXPECT_EQ(*op("has", {{"key", kToken}}), Json(false));
}

TEST_F(CredentialStore, StoresAreKeptApartAndForeignSecretsReadAsText) {
  set(kAuth, Json::parse(R"({"kind":"structured","n":1})"));
  ASSERT_TRUE(orvyn::testing::call(*app_, facilities_, "plugin:store|set",
                                   {{"path", "other.json"}, {"key", kAuth}, {"value", "other"}})
                  .ok());
  EXPECT_EQ(secrets_->secret("other.json", kAuth), "\"other\"");
  restart();
  EXPECT_EQ(get(kAuth), Json::parse(R"([true,{"kind":"structured","n":1}])"));
  secrets_->put("settings.json", kToken, "raw token text");
  EXPECT_EQ(get(kToken), Json::parse(R"([true,"raw token text"])"));
}

TEST_F(CredentialStore, TheMainLoopRunsWhileTheCredentialStoreWaits) {
  secrets_->hold();
  std::optional<Result<Json>> pending;
  start_call("get", {{"key", kAuth}}, &pending);
  run_until([&] { return secrets_->waiting() == 1; });
  // Other keys are answered meanwhile.
  set("boardClashGlobal", true);
  EXPECT_EQ(get("boardClashGlobal"), Json::parse("[true,true]"));
  EXPECT_FALSE(pending.has_value());
  secrets_->release();
  run_until([&] { return pending.has_value(); });
  EXPECT_EQ(**pending, Json::parse("[false,null]"));
}

TEST_F(CredentialStore, ACallThatThrowsIsAnsweredAndTheCallsBehindItStillRun) {
  secrets_->throw_with("backend exploded");
  LogRecorder logs;
  std::optional<Result<Json>> thrown;
  start_call("get", {{"key", kAuth}}, &thrown);
  run_until([&] { return thrown.has_value(); });
  EXPECT_EQ(**thrown, Json::parse("[false,null]"));
  EXPECT_TRUE(logs.contains(log::Level::Warn, log::kLib,
                            "credential store unavailable: backend exploded; account credentials "
                            "are kept in memory only until the program ends"));

  // The queue goes on: the next call reaches the credential store and answers.
  secrets_->throw_with("");
  std::optional<Result<Json>> stored;
  start_call("set", {{"key", kToken}, {"value", "token-after"}}, &stored);
  run_until([&] { return stored.has_value(); });
  ASSERT_TRUE(stored->ok());
  EXPECT_EQ(secrets_->secret("settings.json", kToken), "\"token-after\"");
}

TEST_F(CredentialStore, CallsTakeEffectInTheOrderTheyWereMade) {
  secrets_->put("settings.json", kAuth, "\"from-earlier-run\"");
  secrets_->hold();
  std::optional<Result<Json>> first_get;
  std::optional<Result<Json>> set1;
  std::optional<Result<Json>> set2;
  std::optional<Result<Json>> second_get;
  start_call("get", {{"key", kAuth}}, &first_get);
  start_call("set", {{"key", kAuth}, {"value", "one"}}, &set1);
  start_call("set", {{"key", kAuth}, {"value", "two"}}, &set2);
  start_call("get", {{"key", kAuth}}, &second_get);
  // A read after a write sees it at once.
  ASSERT_TRUE(second_get.has_value());
  EXPECT_EQ(**second_get, Json::parse(R"([true,"two"])"));
  secrets_->release();
  run_until([&] { return first_get && set1 && set2; });
  // The lookup ran before the writes but answers with the newer value.
  EXPECT_EQ(**first_get, Json::parse(R"([true,"two"])"));
  EXPECT_EQ(secrets_->secret("settings.json", kAuth), "\"two\"");
  EXPECT_EQ(secrets_->calls(), (std::vector<std::string>{"lookup settings.json accountAuthData",
                                                         "store settings.json accountAuthData",
                                                         "store settings.json accountAuthData"}));
}

TEST_F(CredentialStore, ArgumentErrorsAreAnsweredAsBefore) {
  auto missing = op("get");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "command plugin:store|get missing required key key");
  auto bad_path = orvyn::testing::call(*app_, facilities_, "plugin:store|set",
                                       {{"path", "../x.json"}, {"key", kAuth}, {"value", "v"}});
  ASSERT_FALSE(bad_path.ok());
  EXPECT_EQ(bad_path.error(), "invalid store path: ../x.json");
  EXPECT_TRUE(secrets_->calls().empty());
}

}  // namespace
}  // namespace orvyn::shell
