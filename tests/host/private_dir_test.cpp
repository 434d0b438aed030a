// The application's folders and its log file are the user's alone: whichever part of the host
// creates the data folder first (the first-run marker, the install identity, the store, the
// engine's working directory) makes it 0700, and an existing one is tightened.
#include "lib/private_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "install_marker/install_marker.h"
#include "lib/durable.h"
#include "lib/host.h"
#include "lib/log.h"
#include "shell/store_file.h"
#include "singbox/work_dir.h"
#include "test_support.h"

namespace orvyn {
namespace {

namespace fs = std::filesystem;
using testing::make_app;
using testing::TempDir;
using testing::write_file;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(PrivateDir, CreatesMissingFoldersForTheUserOnlyAndTightensAnExistingOne) {
  TempDir dir;
  ASSERT_TRUE(ensure_private_dir(dir / "a/b/c").ok());
  EXPECT_EQ(mode_of(dir / "a/b/c"), 0700U);
  EXPECT_EQ(mode_of(dir / "a"), 0700U);
  fs::create_directories(dir / "wide");
  ASSERT_EQ(chmod((dir / "wide").c_str(), 0755), 0);
  ASSERT_TRUE(ensure_private_dir(dir / "wide").ok());
  EXPECT_EQ(mode_of(dir / "wide"), 0700U);
  write_file(dir / "file", "x");
  EXPECT_EQ(ensure_private_dir(dir / "file").error(), "File exists");
}

// Whether the flush reaches the disk is what the power-loss trial checks (it records the calls);
// here: what it answers.
TEST(SyncFolder, FlushesAFolderAndNamesWhatIsNotOne) {
  TempDir dir;
  EXPECT_TRUE(sync_folder(dir.path()).ok());
  EXPECT_EQ(sync_folder(dir / "missing").error(), "No such file or directory");
  write_file(dir / "file", "x");
  EXPECT_EQ(sync_folder(dir / "file").error(), "Not a directory");
}

TEST(PrivateDir, AFolderOfAnotherOwnerIsLeftAsItIs) {
  ASSERT_EQ(geteuid(), 0u) << "needs root to give a folder away: run the test command as root";
  TempDir dir;
  fs::create_directories(dir / "theirs");
  ASSERT_EQ(chmod((dir / "theirs").c_str(), 0755), 0);
  ASSERT_EQ(chown((dir / "theirs").c_str(), 65534, 65534), 0);
  ASSERT_TRUE(ensure_private_dir(dir / "theirs").ok());
  EXPECT_EQ(mode_of(dir / "theirs"), 0755U);
}

// Each of the host's first writers, alone on a fresh account.
TEST(PrivateDir, EveryFirstWriterOfTheDataFolderMakesItPrivate) {
  auto first_run = [](shell::App& app) {
    testing::FakeLaunchAtLogin login;
    host::first_run_launch_at_login(app, login);
  };
  auto install_id = [](shell::App& app) { (void)install_marker::read_install_id(app); };
  auto store = [](shell::App& app) {
    shell::StoreFile s(*app.paths().app_data_dir() / "settings.json");
    ASSERT_TRUE(s.set("k", 1).ok());
  };
  auto work_dir = [](shell::App& app) { ASSERT_TRUE(singbox::work_dir(app.paths()).ok()); };
  const std::vector<std::function<void(shell::App&)>> writers = {first_run, install_id, store,
                                                                 work_dir};
  for (const auto& writer : writers) {
    TempDir dir;
    auto app = make_app(dir.path());
    writer(*app);
    EXPECT_EQ(mode_of(dir / "data"), 0700U);
  }
  // A folder an earlier version made with the default bits is tightened at the next start.
  TempDir dir;
  fs::create_directories(dir / "data");
  ASSERT_EQ(chmod((dir / "data").c_str(), 0755), 0);
  auto app = make_app(dir.path());
  ASSERT_TRUE(singbox::work_dir(app->paths()).ok());
  EXPECT_EQ(mode_of(dir / "data"), 0700U);
}

// The descriptor of the log file, found among the process's open files.
int log_descriptor(const fs::path& file) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) == file) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

TEST(PrivateDir, TheLogFileIsTheUsersAloneAndNotInheritedByChildren) {
  TempDir dir;
  auto file = dir / "logs/ORVYNJS.log";
  log::configure({.to_stdout = false, .file = file});
  log::info(log::kLib, "hello");
  EXPECT_EQ(mode_of(dir / "logs"), 0700U);
  EXPECT_EQ(mode_of(file), 0600U);
  int fd = log_descriptor(file);
  ASSERT_GE(fd, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);  // the engine and the tools never hold it
  log::configure({.to_stdout = false});

  // A log an earlier version left readable by others is tightened.
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  log::configure({.to_stdout = false, .file = file});
  log::info(log::kLib, "again");
  EXPECT_EQ(mode_of(file), 0600U);
  log::configure({.to_stdout = false});
}

}  // namespace
}  // namespace orvyn
