#include "singbox/config_file.h"

#include "lib/log.h"
#include "lib/text.h"
#include "shell/store_file.h"
#include "singbox/file_ops.h"
#include "singbox/rule_sets.h"
#include "singbox/work_dir.h"

namespace orvyn::singbox {

Result<std::string> write_singbox_config(shell::App& app, std::string_view config_json) {
  auto dir = work_dir(app.paths());
  if (!dir) {
    return std::move(dir).take_error();
  }
  if (auto rules = ensure_cn_rule_sets(app); !rules) {
    return std::move(rules).take_error();
  }
  auto path = *dir / kConfigFile;
  // A new file through a rename: an older file's wider permission bits are not kept.
  if (auto written = shell::write_file_atomically(path, config_json, 0600); !written) {
    return std::move(written).take_error();
  }
  log::info(log::kSingbox, "sing-box config written to {}", path.string());
  return utf8_lossy(path.string());
}

Result<std::string> read_singbox_config(shell::App& app) {
  auto dir = work_dir(app.paths());
  if (!dir) {
    return std::move(dir).take_error();
  }
  auto path = *dir / kConfigFile;
  if (!metadata_readable(path)) {
    return Err(kConfigMissing);
  }
  auto bytes = read_file_bytes(path);
  if (!bytes) {
    return bytes;
  }
  if (!is_valid_utf8(*bytes)) {
    return Err("stream did not contain valid UTF-8");
  }
  return bytes;
}

}  // namespace orvyn::singbox
