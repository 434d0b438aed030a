// The Secret Service backend against a real GNOME Keyring in a private session
// bus (tests/host/with_secret_service.sh). Each suite runs in a fresh bus and
// keyring of its own: SecretService (unlocked), SecretServiceLocked (locked, no
// display), SecretServicePrompt (locked, an unlock prompt nobody answers),
// SecretServiceNoCollection (no keyring yet), SecretServiceAbsent (no bus).
#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/facilities.h"
#include "shell/shell_config.h"
#include "test_support.h"

namespace orvyn::shell {
namespace {

using namespace std::chrono_literals;
using orvyn::testing::LogRecorder;
using orvyn::testing::make_app;
using orvyn::testing::read_file;
using orvyn::testing::TempDir;
using orvyn::testing::write_file;

// Every call of these tests is bounded: a prompt can never hang a test.
constexpr auto kLimit = 5s;

SecretKey key(const std::string& k, const std::string& store = "settings.json") {
  return {store, k};
}

template <class F>
std::chrono::milliseconds timed(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// Locks every collection of the keyring (as the desktop does after a timeout or a lock screen).
void lock_keyring() {
  GError* err = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &err);
  ASSERT_NE(service, nullptr) << (err != nullptr ? err->message : "");
  GList* collections = secret_service_get_collections(service);
  ASSERT_NE(collections, nullptr);
  GList* locked = nullptr;
  gint n = secret_service_lock_sync(service, collections, nullptr, &locked, &err);
  EXPECT_GT(n, 0) << (err != nullptr ? err->message : "");
  g_clear_error(&err);
  g_list_free_full(locked, g_object_unref);
  g_list_free_full(collections, g_object_unref);
  g_object_unref(service);
}

// The facility as the program builds it, over a temporary data folder.
class Facility {
 public:
  explicit Facility(const TempDir& dir, std::shared_ptr<SecretStore> secrets) {
    app_ = make_app(dir.path());
    app_->states().manage<StoreFacility>(std::move(secrets));
    install_facilities(facilities_);
  }
  Result<Json> op(const std::string& name, Json args) {
    args["path"] = "settings.json";
    return orvyn::testing::call(*app_, facilities_, "plugin:store|" + name, std::move(args));
  }

 private:
  std::unique_ptr<HeadlessApp> app_;
  Dispatcher facilities_;
};

TEST(SecretService, StoresReadsReplacesAndRemoves) {
  auto store = make_system_secret_store("ORVYNJS-test", kLimit);
  auto missing = store->lookup(key("accountAuthData"));
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_FALSE(missing->has_value());

  ASSERT_TRUE(store->store(key("accountAuthData"), "\"first\"").ok());
  ASSERT_TRUE(store->store(key("accountAuthData"), "\"second\"").ok());
  EXPECT_EQ(*store->lookup(key("accountAuthData")), std::optional<std::string>("\"second\""));

  EXPECT_EQ(*store->remove(key("accountAuthData")), true);
  EXPECT_EQ(*store->remove(key("accountAuthData")), false);
  EXPECT_FALSE(store->lookup(key("accountAuthData"))->has_value());
}

TEST(SecretService, ItemsAreKeptApartByApplicationStoreAndKey) {
  auto ours = make_system_secret_store("ORVYNJS-test", kLimit);
  auto other_app = make_system_secret_store("ORVYNJS-other", kLimit);
  ASSERT_TRUE(ours->store(key("accountAuthData"), "a").ok());
  ASSERT_TRUE(ours->store(key("accountClientToken"), "t").ok());
  ASSERT_TRUE(ours->store(key("accountAuthData", "other.json"), "o").ok());
  ASSERT_TRUE(other_app->store(key("accountAuthData"), "x").ok());
  EXPECT_EQ(*ours->lookup(key("accountAuthData")), std::optional<std::string>("a"));
  EXPECT_EQ(*ours->lookup(key("accountClientToken")), std::optional<std::string>("t"));
  EXPECT_EQ(*ours->lookup(key("accountAuthData", "other.json")), std::optional<std::string>("o"));
  EXPECT_EQ(*other_app->lookup(key("accountAuthData")), std::optional<std::string>("x"));
  ASSERT_TRUE(*ours->remove(key("accountAuthData")));
  EXPECT_EQ(*other_app->lookup(key("accountAuthData")), std::optional<std::string>("x"));
}

TEST(SecretService, ADemoBuildNeverReadsNorOverwritesARealInstallationsCredentials) {
  ShellConfig real;
  ShellConfig demo;
  demo.demo_build = true;
  // A real build names its items as it always did: what real installations stored is found.
  EXPECT_EQ(credential_application(real), "ORVYNJS");
  EXPECT_NE(credential_application(demo), credential_application(real));

  auto installed = make_system_secret_store(credential_application(real), kLimit);
  auto demo_run = make_system_secret_store(credential_application(demo), kLimit);
  ASSERT_TRUE(installed->store(key("accountAuthData"), "\"real-session\"").ok());
  EXPECT_FALSE(demo_run->lookup(key("accountAuthData"))->has_value());
  ASSERT_TRUE(demo_run->store(key("accountAuthData"), "\"demo-session\"").ok());
  ASSERT_TRUE(demo_run->store(key("accountClientToken"), "\"demo-token\"").ok());
  EXPECT_EQ(*installed->lookup(key("accountAuthData")),
            std::optional<std::string>("\"real-session\""));
  EXPECT_FALSE(installed->lookup(key("accountClientToken"))->has_value());
  // The demo's sign-out removes its own items only.
  ASSERT_TRUE(*demo_run->remove(key("accountAuthData")));
  EXPECT_EQ(*installed->lookup(key("accountAuthData")),
            std::optional<std::string>("\"real-session\""));
  ASSERT_TRUE(*installed->remove(key("accountAuthData")));
}

TEST(SecretService, TheFacilityKeepsCredentialsInTheKeyringAndMovesOldOnes) {
  TempDir dir;
  auto secrets = make_system_secret_store("ORVYNJS-facility", kLimit);
  auto file = dir / "data/settings.json";
  write_file(file, R"({"accountClientToken":"old-token-value","boardTunMode":true})");
  {
    Facility f(dir, secrets);
    ASSERT_TRUE(f.op("set", {{"key", "accountAuthData"}, {"value", "auth-value-123"}}).ok());
    ASSERT_TRUE(f.op("set", {{"key", "accountLoggedIn"}, {"value", true}}).ok());
    EXPECT_EQ(*f.op("get", {{"key", "accountClientToken"}}),
              Json::parse(R"([true,"old-token-value"])"));
    ASSERT_TRUE(f.op("save", Json::object()).ok());
  }
  std::string text = read_file(file);
  EXPECT_EQ(text.find("auth-value-123"), std::string::npos) << text;
  EXPECT_EQ(text.find("old-token-value"), std::string::npos) << text;
  EXPECT_EQ(Json::parse(text), Json::parse(R"({"boardTunMode":true,"accountLoggedIn":true})"));

  // Straight from the keyring, as the next run reads them.
  EXPECT_EQ(*secrets->lookup(key("accountAuthData")),
            std::optional<std::string>("\"auth-value-123\""));
  EXPECT_EQ(*secrets->lookup(key("accountClientToken")),
            std::optional<std::string>("\"old-token-value\""));
  Facility next_run(dir, secrets);
  EXPECT_EQ(*next_run.op("entries", Json::object()),
            Json::parse(R"([["boardTunMode",true],["accountLoggedIn",true],
                ["accountAuthData","auth-value-123"],["accountClientToken","old-token-value"]])"));
  ASSERT_TRUE(next_run.op("clear", Json::object()).ok());
  EXPECT_FALSE(secrets->lookup(key("accountAuthData"))->has_value());
  EXPECT_FALSE(secrets->lookup(key("accountClientToken"))->has_value());
}

TEST(SecretServiceLocked, ALockedKeyringIsReportedAtOnceAndValuesStayInMemory) {
  auto secrets = make_system_secret_store("ORVYNJS-test", kLimit);
  ASSERT_TRUE(secrets->store(key("accountAuthData"), "\"stored-before-lock\"").ok());
  lock_keyring();

  // Without a display the unlock prompt cannot show: each call ends well before its limit.
  auto took = timed([&] {
    auto read = secrets->lookup(key("accountAuthData"));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "the credential store is locked");
    auto removed = secrets->remove(key("accountAuthData"));
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), "the credential store is locked");
    EXPECT_FALSE(secrets->store(key("accountClientToken"), "\"t\"").ok());
  });
  EXPECT_LT(took, kLimit);

  TempDir dir;
  LogRecorder logs;
  Facility f(dir, secrets);
  EXPECT_EQ(*f.op("get", {{"key", "accountAuthData"}}), Json::parse("[false,null]"));
  ASSERT_TRUE(f.op("set", {{"key", "accountClientToken"}, {"value", "token-in-memory"}}).ok());
  EXPECT_EQ(*f.op("get", {{"key", "accountClientToken"}}),
            Json::parse(R"([true,"token-in-memory"])"));
  ASSERT_TRUE(f.op("set", {{"key", "boardTunMode"}, {"value", false}}).ok());
  EXPECT_EQ(read_file(dir / "data/settings.json").find("token-in-memory"), std::string::npos);
  ASSERT_EQ(logs.records().size(), 1U);
  EXPECT_EQ(logs.records()[0].message,
            "credential store unavailable: the credential store is locked; account credentials are "
            "kept in memory only until the program ends");
}

TEST(SecretServicePrompt, AnUnansweredUnlockPromptEndsAtTheTimeLimit) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run with --display";
  auto secrets = make_system_secret_store("ORVYNJS-test", 2s);
  ASSERT_TRUE(secrets->store(key("accountAuthData"), "\"v\"").ok());
  lock_keyring();
  Result<std::optional<std::string>> read = std::optional<std::string>();
  auto took = timed([&] { read = secrets->lookup(key("accountAuthData")); });
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "the credential store did not answer within 2 s");
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 6s);  // the limit plus the grace after cancelling, with room
}

TEST(SecretServiceNoCollection, ReadsFindNothingAndWritesFailWithoutAKeyring) {
  auto secrets = make_system_secret_store("ORVYNJS-test", kLimit);
  auto read = secrets->lookup(key("accountAuthData"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(read->has_value());
  // Creating the default keyring needs a prompt, which cannot show here.
  EXPECT_FALSE(secrets->store(key("accountAuthData"), "\"v\"").ok());
}

TEST(SecretServiceAbsent, NoSessionBusFailsAtOnceAndTheFacilityKeepsValuesInMemory) {
  // Before anything in this process touches the bus.
  ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvyn-test-bus", 1), 0);
  auto secrets = make_system_secret_store("ORVYNJS-test", kLimit);
  auto took = timed([&] {
    EXPECT_FALSE(secrets->lookup(key("accountAuthData")).ok());
    EXPECT_FALSE(secrets->store(key("accountAuthData"), "\"v\"").ok());
  });
  EXPECT_LT(took, kLimit);

  TempDir dir;
  Facility f(dir, secrets);
  ASSERT_TRUE(f.op("set", {{"key", "accountAuthData"}, {"value", "auth-in-memory"}}).ok());
  EXPECT_EQ(*f.op("get", {{"key", "accountAuthData"}}), Json::parse(R"([true,"auth-in-memory"])"));
  EXPECT_FALSE(std::filesystem::exists(dir / "data/settings.json") &&
               read_file(dir / "data/settings.json").find("auth-in-memory") != std::string::npos);
}

}  // namespace
}  // namespace orvyn::shell
