#include "lib/log.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace orvyn {
namespace {

using testing::read_file;
using testing::TempDir;

TEST(Log, LineFormatIsUtcWithTargetAndLevel) {
  using namespace std::chrono;
  // 2026-12-16 06:05:09 UTC
  system_clock::time_point t{seconds(1797401109)};
  EXPECT_EQ(log::format_line(t, log::Level::Info, "veyra_lib", "default autostart enabled"),
            "[2026-12-16][06:05:09][veyra_lib][INFO] default autostart enabled");
  EXPECT_EQ(log::format_line(t, log::Level::Warn, "veyra_lib::singbox", "x"),
            "[2026-12-16][06:05:09][veyra_lib::singbox][WARN] x");
  EXPECT_EQ(log::format_line(t, log::Level::Error, "veyra_lib::sysproxy", "y"),
            "[2026-12-16][06:05:09][veyra_lib::sysproxy][ERROR] y");
}

TEST(Log, FileKeepsOneFileUnderTheCap) {
  TempDir dir;
  auto file = dir / "logs/ORVYNJS.log";
  log::configure({.to_stdout = false, .file = file, .max_file_bytes = 1000});
  std::string message(60, 'a');
  for (int i = 0; i < 100; ++i) {
    log::info(log::kLib, "{} {}", i, message);
  }
  auto content = read_file(file);
  EXPECT_LE(content.size(), 1000U);
  EXPECT_NE(content.find(" 99 aaaa"), std::string::npos);  // the newest line is kept
  // Only complete lines: the file starts anew rather than being cut in the middle.
  EXPECT_EQ(content.rfind("[", 0), 0U);
  EXPECT_EQ(content.back(), '\n');
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "logs"), {}), 1);
  log::configure({.to_stdout = false});
}

TEST(Log, OversizedFileFromAnEarlierRunStartsAnew) {
  TempDir dir;
  auto file = dir / "ORVYNJS.log";
  testing::write_file(file, std::string(50'000, 'x'));
  log::configure({.to_stdout = false, .file = file});
  log::warn(log::kLib, "after restart");
  auto content = read_file(file);
  EXPECT_LT(content.size(), 200U);
  EXPECT_NE(content.find("[veyra_lib][WARN] after restart"), std::string::npos);
  log::configure({.to_stdout = false});
}

}  // namespace
}  // namespace orvyn
