#include "singbox/root_cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "lib/log.h"
#include "lib/sys_error.h"
#include "lib/text.h"
#include "singbox/elevated_run.h"
#include "singbox/work_dir.h"

namespace orvyn::singbox {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "cleanup root-owned runtime files";

// Deletes as the current user: a folder with all its content, anything else as a file.
Status delete_entry(const fs::path& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) {
      return Err(error_text(ec));
    }
    return Ok();
  }
  if (::unlink(path.c_str()) != 0) {
    return Err(errno_text(errno));
  }
  return Ok();
}

void remove_elevated(shell::App& app, const std::vector<fs::path>& paths) {
  std::string command = "/bin/rm -rf";
  for (const auto& p : paths) {
    command += ' ';
    command += shell_quote(p.string());
  }
  auto run = run_elevated(app.tools(), command);
  if (!run) {
    log::warn(log::kSingbox, "{}: osascript failed: {}", kPrefix, run.error());
    return;
  }
  if (!run->success()) {
    log::warn(log::kSingbox, "{}: elevated delete failed: {}", kPrefix, trim(run->err));
    return;
  }
  for (const auto& p : paths) {
    log::info(log::kSingbox, "{}: removed via elevation {}", kPrefix, p.string());
  }
}

}  // namespace

void cleanup_root_owned_runtime_files(shell::App& app, Elevation elevation) {
  const uid_t me = ::geteuid();
  if (me == 0) {
    return;
  }
  auto dir = work_dir(app.paths());
  if (!dir) {
    log::warn(log::kSingbox, "{}: {}", kPrefix, dir.error());
    return;
  }
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) {
    log::warn(log::kSingbox, "{}: read_dir {}: {}", kPrefix, dir->string(), error_text(ec));
    return;
  }
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      break;  // an entry that cannot be read ends the listing here
    }
    if (it->path().filename() != kDnsBackup) {
      entries.push_back(it->path());
    }
  }
  std::vector<fs::path> left;
  for (const auto& path : entries) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      log::warn(log::kSingbox, "{}: metadata {}: {}", kPrefix, path.string(), errno_text(errno));
      continue;
    }
    if (st.st_uid == me) {
      continue;
    }
    if (auto deleted = delete_entry(path, st); deleted) {
      log::info(log::kSingbox, "{}: removed {}", kPrefix, path.string());
    } else {
      log::warn(log::kSingbox, "{}: delete {}: {}", kPrefix, path.string(), deleted.error());
      left.push_back(path);
    }
  }
  if (!left.empty() && elevation == Elevation::Prompt) {
    remove_elevated(app, left);
  }
}

}  // namespace orvyn::singbox
