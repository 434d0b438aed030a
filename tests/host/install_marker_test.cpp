#include "install_marker/install_marker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace orvyn {
namespace {

using testing::make_app;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A clock frozen at a chosen wall time.
class FixedClock final : public shell::Clock {
 public:
  explicit FixedClock(std::int64_t ms) : ms_(ms) {}
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall_now() override {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms_));
  }
  void sleep_for(std::chrono::milliseconds) override {}
  void set(std::int64_t ms) { ms_ = ms; }

 private:
  std::int64_t ms_;
};

TEST(InstallId, Format) {
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  EXPECT_EQ(install_marker::make_install_id(system_clock::time_point(milliseconds(1765870000123))),
            "macos-1765870000123");
  EXPECT_EQ(install_marker::make_install_id(system_clock::time_point(milliseconds(-5))), "macos-0");
}

TEST(InstallId, FirstStartWritesSecondStartKeeps) {
  TempDir dir;
  FixedClock clock(1765870000123);
  shell::HeadlessOptions o;
  o.clock = &clock;
  auto app = make_app(dir.path(), std::move(o));
  auto first = install_marker::read_install_id(*app);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "macos-1765870000123");
  EXPECT_EQ(read_file(dir / "data/install_id"), "macos-1765870000123");
  // The user's alone, like every file of the data folder.
  struct stat st {};
  ASSERT_EQ(::stat((dir / "data/install_id").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  auto mtime = std::filesystem::last_write_time(dir / "data/install_id");
  clock.set(1765870999999);
  EXPECT_EQ(install_marker::read_install_id(*app), first);
  EXPECT_EQ(std::filesystem::last_write_time(dir / "data/install_id"), mtime);
}

TEST(InstallId, MarkerCases) {
  struct Case {
    std::string content;
    std::string answer;
    std::string file_after;
  };
  const std::vector<Case> cases = {
      {"  \n\t", "macos-42", "macos-42"},           // blank: replaced
      {"  macos-7 \n", "macos-7", "  macos-7 \n"},  // trimmed, file untouched
      {"\xff\xfe", "macos-42", "macos-42"},         // not text: replaced
  };
  for (const auto& c : cases) {
    TempDir dir;
    FixedClock clock(42);
    shell::HeadlessOptions o;
    o.clock = &clock;
    auto app = make_app(dir.path(), std::move(o));
    write_file(dir / "data/install_id", c.content);
    EXPECT_EQ(install_marker::read_install_id(*app), c.answer);
    EXPECT_EQ(read_file(dir / "data/install_id"), c.file_after);
  }
}

TEST(InstallId, UnwritableFolderAnswersNullAndRetries) {
  TempDir dir;
  FixedClock clock(1000);
  shell::HeadlessOptions o;
  o.clock = &clock;
  auto app = make_app(dir.path(), std::move(o));
  // A file where the data folder should be: creating the folder fails, even for root.
  write_file(dir / "data", "not a folder");
  testing::LogRecorder logs;
  EXPECT_EQ(install_marker::read_install_id(*app), std::nullopt);
  ASSERT_EQ(logs.records().size(), 1U);
  EXPECT_EQ(logs.records()[0].target, "veyra_lib::install_marker");
  EXPECT_EQ(logs.records()[0].message.rfind("create app_data_dir for install_id: ", 0), 0U);

  std::filesystem::remove(dir / "data");
  clock.set(2000);
  EXPECT_EQ(install_marker::read_install_id(*app), "macos-2000");
}

TEST(InstallId, UnwritableMarkerLogsWriteFailure) {
  TempDir dir;
  auto app = make_app(dir.path());
  const auto data = dir / "data";
  std::filesystem::create_directories(data);
  // A data folder that can be read but not written: there is no marker to read and none can be
  // written. Root's permissions bind it through the file-system user nobody, who owns the folder.
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(data.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chmod(data.c_str(), 0500), 0);
  testing::LogRecorder logs;
  {
    testing::ScopedFileUser nobody;
    EXPECT_EQ(install_marker::read_install_id(*app), std::nullopt);
  }
  ASSERT_EQ(chmod(data.c_str(), 0700), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
  ASSERT_EQ(logs.records().size(), 1U);
  EXPECT_EQ(logs.records()[0].message, "write install_id: Permission denied");
  EXPECT_TRUE(std::filesystem::is_empty(data));  // no temporary file left behind
}

TEST(InstallId, AMarkerThatCannotBeReadAnswersNullAndIsNeverReplaced) {
  TempDir dir;
  FixedClock clock(5000);
  shell::HeadlessOptions o;
  o.clock = &clock;
  auto app = make_app(dir.path(), std::move(o));
  const auto marker = dir / "data/install_id";
  write_file(marker, "macos-1");
  // The folders may be crossed and the marker written, but not read.
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  ASSERT_EQ(chmod((dir / "data").c_str(), 0711), 0);
  ASSERT_EQ(chmod(marker.c_str(), 0202), 0);
  testing::LogRecorder logs;
  {
    testing::ScopedFileUser nobody;
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(install_marker::read_install_id(*app), std::nullopt);
    }
  }
  ASSERT_EQ(chmod(marker.c_str(), 0600), 0);
  EXPECT_EQ(read_file(marker), "macos-1");  // never replaced by a new identity
  ASSERT_EQ(logs.records().size(), 2U);
  EXPECT_EQ(logs.records()[0].level, log::Level::Warn);
  EXPECT_EQ(logs.records()[0].target, "veyra_lib::install_marker");
  EXPECT_EQ(logs.records()[0].message, "read install_id: Permission denied");
  ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
}

}  // namespace
}  // namespace orvyn
