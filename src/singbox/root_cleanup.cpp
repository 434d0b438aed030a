#include "singbox/root_cleanup.h"

#include <dirent.h>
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

// The elevated removal runs as root on paths inside a folder the user can write: just before the
// command is built, each path must still be a plain file or folder of root's (not a link that
// now points elsewhere), in a working directory that is the user's own folder (not a link).
std::vector<fs::path> still_roots(const fs::path& dir, const std::vector<fs::path>& paths) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    log::warn(log::kSingbox, "{}: {} is not this user's own folder: nothing removed as root",
              kPrefix, dir.string());
    return {};
  }
  std::vector<fs::path> kept;
  for (const auto& p : paths) {
    if (::lstat(p.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) &&
        st.st_uid == 0) {
      kept.push_back(p);
    } else {
      log::warn(log::kSingbox, "{}: {} is not a file or folder of root: not removed as root",
                kPrefix, p.string());
    }
  }
  return kept;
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

std::vector<std::string> list_entry_names(const EntryReader& next) {
  std::vector<std::string> names;
  int failures_in_a_row = 0;
  while (auto entry = next()) {
    if (!*entry) {
      log::warn(log::kSingbox, "{}: an entry cannot be read: {}", kPrefix, entry->error());
      if (++failures_in_a_row >= kMaxListingFailures) {
        break;  // the listing itself is broken
      }
      continue;  // skipped: the others are still looked at
    }
    failures_in_a_row = 0;
    if (**entry != "." && **entry != "..") {
      names.push_back(std::move(**entry));
    }
  }
  return names;
}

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
  DIR* listing = ::opendir(dir->c_str());
  if (listing == nullptr) {
    log::warn(log::kSingbox, "{}: read_dir {}: {}", kPrefix, dir->string(), errno_text(errno));
    return;
  }
  auto names = list_entry_names([listing]() -> std::optional<Result<std::string>> {
    errno = 0;
    const dirent* e = ::readdir(listing);
    if (e != nullptr) {
      return Result<std::string>(std::string(e->d_name));
    }
    if (errno != 0) {
      return Result<std::string>(Err(errno_text(errno)));
    }
    return std::nullopt;
  });
  ::closedir(listing);
  std::vector<fs::path> entries;
  for (const auto& name : names) {
    if (name != kDnsBackup) {
      entries.push_back(*dir / name);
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
    if (auto roots = still_roots(*dir, left); !roots.empty()) {
      remove_elevated(app, roots);
    }
  }
}

}  // namespace orvyn::singbox
