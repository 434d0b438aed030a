// What of the macOS behaviour this build runs at start-up. The product targets
// macOS; other builds keep the macOS code (it is tested with fake tools) but do
// not run the parts that only make sense there.
#pragma once

namespace orvyn::singbox {

enum class Platform {
  Macos,  // DNS restore and administrator prompts run
  Other,  // both are skipped
};

/// The platform of this build (chosen by a source file per platform).
extern const Platform kBuildPlatform;

}  // namespace orvyn::singbox
