#include "singbox/log_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/log.h"
#include "lib/sys_error.h"
#include "singbox/work_dir.h"

namespace orvyn::singbox {

void reset_singbox_log_files(shell::App& app) {
  auto dir = work_dir(app.paths());
  if (!dir) {
    return;
  }
  for (const char* name : {kBoxLog, kTunLog}) {
    auto path = *dir / name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      continue;
    }
    if (::unlink(path.c_str()) != 0) {
      log::warn(log::kSingbox, "reset sing-box log: delete {}: {}", path.string(),
                errno_text(errno));
    }
  }
}

}  // namespace orvyn::singbox
