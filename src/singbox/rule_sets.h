// The rule sets that the engine configuration names by relative path, copied
// from the application's resources into the working directory.
#pragma once

#include <array>

#include "lib/result.h"
#include "shell/app.h"

namespace orvyn::singbox {

inline constexpr std::array<const char*, 3> kRuleSetFiles = {"geosite-cn.srs", "geoip-cn.srs",
                                                             "geosite-geolocation-!cn.srs"};

/// Copies each rule set from "<resources>/rules/" unless the working directory already has it.
/// A rule set missing from the resources is skipped; a failed copy returns the system's text at
/// once. Copies go through a temporary file and a rename, so a copy cut short never leaves a
/// truncated rule set behind.
Status ensure_cn_rule_sets(shell::App& app);

}  // namespace orvyn::singbox
