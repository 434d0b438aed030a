#include "shell/store_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace orvyn::shell {
namespace {

using orvyn::testing::read_file;
using orvyn::testing::TempDir;
using orvyn::testing::write_file;

TEST(StoreFile, OperationsPersistAcrossReopen) {
  TempDir dir;
  auto path = dir / "data/settings.json";
  {
    StoreFile s(path);
    ASSERT_TRUE(s.set("accountLoggedIn", true).ok());
    ASSERT_TRUE(s.set("boardSelectedUserServerJson", "{\"id\":1}").ok());
    ASSERT_TRUE(s.set("gone", 1).ok());
    ASSERT_TRUE(*s.remove("gone"));
    EXPECT_FALSE(*s.remove("gone"));
    ASSERT_TRUE(s.save().ok());
  }
  StoreFile s(path);
  EXPECT_EQ(s.length(), 2U);
  EXPECT_EQ(s.keys(), (std::vector<std::string>{"accountLoggedIn", "boardSelectedUserServerJson"}));
  EXPECT_EQ(s.get("accountLoggedIn"), Json(true));
  EXPECT_FALSE(s.get("missing").has_value());
  EXPECT_TRUE(s.has("boardSelectedUserServerJson"));
  ASSERT_TRUE(s.clear().ok());
  EXPECT_EQ(StoreFile(path).length(), 0U);
}

TEST(StoreFile, FileIsPrivateAndWrittenWhole) {
  TempDir dir;
  auto path = dir / "settings.json";
  StoreFile s(path);
  ASSERT_TRUE(s.set("k", "v").ok());
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  EXPECT_EQ(Json::parse(read_file(path)), Json::parse(R"({"k":"v"})"));
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(StoreFile, ExplicitSaveWritesOnlyWhatIsNotOnDiskYet) {
  TempDir dir;
  auto path = dir / "data/settings.json";
  write_file(dir / "data", "a file where the folder should be");
  StoreFile s(path);
  EXPECT_FALSE(s.set("k", "v").ok());  // the automatic write fails...
  std::filesystem::remove(dir / "data");
  ASSERT_TRUE(s.save().ok());  // ...and the explicit save writes the change
  EXPECT_EQ(StoreFile(path).get("k"), Json("v"));

  // With every change on disk, a save leaves the file alone.
  write_file(path, R"({"written":"elsewhere"})");
  ASSERT_TRUE(s.save().ok());
  EXPECT_EQ(read_file(path), R"({"written":"elsewhere"})");
}

TEST(StoreFile, CorruptFileReadsEmptyIsKeptAsideAndLaterCallsWork) {
  for (const std::string bad : {"{not json", "[1,2]", "\"text\""}) {
    TempDir dir;
    auto path = dir / "settings.json";
    write_file(path, bad);
    orvyn::testing::LogRecorder logs;
    StoreFile s(path);
    EXPECT_EQ(s.length(), 0U);
    ASSERT_EQ(logs.records().size(), 1U);
    EXPECT_EQ(logs.records()[0].level, log::Level::Warn);
    EXPECT_EQ(read_file(dir / "settings.json.corrupt"), bad);
    ASSERT_TRUE(s.set("a", 1).ok());
    EXPECT_EQ(StoreFile(path).get("a"), Json(1));
  }
}

TEST(StoreFile, AFileThatCannotBeReadFailsTheStoreInsteadOfReadingEmpty) {
  TempDir dir;
  auto path = dir / "settings.json";
  std::filesystem::create_directories(path / "inside");  // open works, reading does not
  orvyn::testing::LogRecorder logs;
  StoreFile s(path);
  auto ready = s.ready();
  ASSERT_FALSE(ready.ok());
  EXPECT_EQ(ready.error(), "settings.json: Is a directory");
  EXPECT_EQ(s.set("k", 1).error(), "settings.json: Is a directory");
  EXPECT_EQ(s.clear().error(), "settings.json: Is a directory");
  EXPECT_FALSE(s.remove("k").ok());
  EXPECT_FALSE(s.save().ok());
  EXPECT_TRUE(std::filesystem::is_directory(path / "inside"));
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.corrupt"));
  ASSERT_EQ(logs.records().size(), 1U);
  // Once it can be read, the store works.
  std::filesystem::remove_all(path);
  write_file(path, R"({"a":1})");
  ASSERT_TRUE(s.ready().ok());
  EXPECT_EQ(s.get("a"), Json(1));
}

TEST(StoreFile, NestingBeyondAnyStoredValueCountsAsCorrupt) {
  std::string deep = R"({"a":)" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_FALSE(parse_store_text(deep).has_value());
  std::string fine = R"({"a":)" + std::string(20, '[') + std::string(20, ']') + "}";
  EXPECT_TRUE(parse_store_text(fine).has_value());
  EXPECT_FALSE(parse_store_text("[]").has_value());
}

TEST(StoreFile, NamesArePlainFileNames) {
  for (const char* ok : {"settings.json", "a-b_c.json"}) {
    EXPECT_TRUE(validate_store_name(ok).ok()) << ok;
  }
  for (const char* bad :
       {"../settings.json", "/etc/passwd", "a/b.json", "", ".hidden", "..", "a\\b"}) {
    auto r = validate_store_name(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), std::string("invalid store path: ") + bad);
  }
}

TEST(InterruptedWrites, OnlyTheTemporaryFilesOfAtomicWritesCount) {
  const std::pair<const char*, bool> cases[] = {
      {"settings.json.tmp-4242", true},
      {"config.json.tmp-1", true},
      {"geoip-cn.srs.tmp-99999", true},
      {"settings.json", false},
      {"settings.json.tmp-", false},
      {"settings.json.tmp-12a", false},
      {".tmp-4242", false},
      {"notes.tmp-12345678901", false},
      {"settings.json.tmp-4242.bak", false},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(is_interrupted_write(name), expected) << name;
  }
}

TEST(InterruptedWrites, StartUpRemovesOtherProcessesLeftoversOnly) {
  TempDir dir;
  orvyn::testing::LogRecorder logs;
  write_file(dir / "config.json", "{}");
  write_file(dir / "config.json.tmp-4242", "{\"secret\": \"part");
  write_file(dir / "settings.json.tmp-7", "{");
  const std::string own = "settings.json.tmp-" + std::to_string(getpid());
  write_file(dir / own, "in progress");
  std::filesystem::create_directory(dir / "folder.tmp-12");
  remove_interrupted_writes(dir.path());
  EXPECT_FALSE(std::filesystem::exists(dir / "config.json.tmp-4242"));
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.tmp-7"));
  EXPECT_TRUE(std::filesystem::exists(dir / "config.json"));
  EXPECT_TRUE(std::filesystem::exists(dir / own));
  EXPECT_TRUE(std::filesystem::exists(dir / "folder.tmp-12"));
  EXPECT_TRUE(logs.contains(log::Level::Info, log::kLib,
                            "removed the temporary file of an interrupted write: " +
                                (dir / "settings.json.tmp-7").string()));
  remove_interrupted_writes(dir / "missing");  // no folder: nothing to do
}

}  // namespace
}  // namespace orvyn::shell
