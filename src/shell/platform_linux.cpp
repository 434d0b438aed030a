// What the shell does the Linux way: XDG folders, the desktop's xdg-open.
#include "shell/paths.h"
#include "shell/process_runner.h"

namespace orvyn::shell {

Paths Paths::for_platform(const EnvLookup& env, const std::filesystem::path& executable) {
  return for_linux(env, executable);
}

const char* platform_opener_path() {
  return "/usr/bin/xdg-open";
}

}  // namespace orvyn::shell
