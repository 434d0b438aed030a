// What the shell does the macOS way: the user's Library folders, /usr/bin/open.
#include "shell/paths.h"
#include "shell/process_runner.h"

namespace orvyn::shell {

Paths Paths::for_platform(const EnvLookup& env, const std::filesystem::path& executable) {
  return for_macos(env, executable);
}

const char* platform_opener_path() {
  return "/usr/bin/open";
}

}  // namespace orvyn::shell
