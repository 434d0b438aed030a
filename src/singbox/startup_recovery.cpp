#include "singbox/startup_recovery.h"

#include "lib/log.h"
#include "shell/store_file.h"
#include "singbox/dns_restore.h"
#include "singbox/log_files.h"
#include "singbox/root_cleanup.h"
#include "singbox/rule_sets.h"

namespace orvyn::singbox {

Status run_startup_recovery(shell::App& app, Platform platform) {
  const bool macos = platform == Platform::Macos;
  if (macos) {
    restore_leftover_macos_dns(app);
  } else {
    log::info(log::kSingbox,
              "leftover DNS restore and administrator prompts are macOS only: skipped");
  }
  cleanup_root_owned_runtime_files(app, macos ? Elevation::Prompt : Elevation::Skip);
  // A crash or power loss in the middle of a write leaves its temporary file: a part of a
  // configuration (with the engine's secret) or of the settings that nothing would remove.
  if (auto dir = app.paths().app_data_dir()) {
    shell::remove_interrupted_writes(*dir);
  }
  reset_singbox_log_files(app);
  return ensure_cn_rule_sets(app);
}

}  // namespace orvyn::singbox
