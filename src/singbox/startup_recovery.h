// The engine's start-up recovery: repairs what an unclean end of an earlier
// run left behind, once per host start.
#pragma once

#include "lib/result.h"
#include "shell/app.h"
#include "singbox/platform.h"

namespace orvyn::singbox {

/// In this order: restore leftover DNS settings, remove root-owned runtime files and the
/// temporary files of interrupted writes, reset the engine logs, put the rule sets in place. The
/// first three log their own failures; the rule sets' outcome is returned. Where the platform is
/// not macOS, the DNS restore and the administrator prompt are skipped (one log line says so).
Status run_startup_recovery(shell::App& app, Platform platform = kBuildPlatform);

}  // namespace orvyn::singbox
