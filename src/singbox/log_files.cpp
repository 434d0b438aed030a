#include "singbox/log_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "lib/log.h"
#include "lib/sys_error.h"
#include "singbox/tun_files.h"
#include "singbox/work_dir.h"

namespace orvyn::singbox {
namespace fs = std::filesystem;

namespace {

void delete_logged(const fs::path& path, bool folder) {
  std::error_code ec;
  if (folder) {
    fs::remove_all(path, ec);
  } else if (::unlink(path.c_str()) != 0) {
    ec = std::error_code(errno, std::generic_category());
  }
  if (ec) {
    log::warn(log::kSingbox, "reset sing-box log: delete {}: {}", path.string(), error_text(ec));
  }
}

}  // namespace

void reset_singbox_log_files(shell::App& app) {
  auto dir = work_dir(app.paths());
  if (!dir) {
    return;
  }
  for (const char* name : {kBoxLog, kTunLog}) {
    auto path = *dir / name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      delete_logged(path, false);
    }
  }
  // The folders of finished TUN runs (their guard handed them to the user; root's own are the
  // root clean-up's) with the engine's output, and stop flags no guard took.
  std::error_code ec;
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    if (!is_tun_run_entry(path.filename().string())) {
      continue;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      delete_logged(path, false);
    } else if (st.st_uid == ::geteuid()) {
      delete_logged(path, true);
    }
  }
}

}  // namespace orvyn::singbox
