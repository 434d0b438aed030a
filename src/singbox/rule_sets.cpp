#include "singbox/rule_sets.h"
#include "lib/text.h"

#include <sys/stat.h>

#include "lib/log.h"
#include "shell/store_file.h"
#include "singbox/file_ops.h"
#include "singbox/work_dir.h"

namespace orvyn::singbox {

Status ensure_cn_rule_sets(shell::App& app) {
  auto dir = work_dir(app.paths());
  if (!dir) {
    return std::move(dir).take_error();
  }
  for (const char* name : kRuleSetFiles) {
    auto target = *dir / name;
    if (metadata_readable(target)) {
      continue;  // an existing rule set is never replaced
    }
    auto resources = app.paths().resource_dir();
    if (!resources) {
      continue;
    }
    auto source = *resources / "rules" / name;
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) {
      continue;
    }
    auto bytes = read_file_bytes(source);
    if (!bytes) {
      return std::move(bytes).take_error();
    }
    // The copy is the user's alone, like every file of the working folder.
    if (auto written = shell::write_file_atomically(target, *bytes, 0600); !written) {
      return written;
    }
    log::info(log::kSingbox, "copied rule set {} to {}", name, target.string());
  }
  return Ok();
}

}  // namespace orvyn::singbox
