// Shell quoting and running a shell command as root behind the system's
// administrator prompt (osascript).
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"
#include "shell/process_runner.h"

namespace orvyn::singbox {

/// Wraps the text in single quotes; every single quote inside becomes '\''.
std::string shell_quote(std::string_view text);

/// The AppleScript line that runs the command through /bin/sh as root: backslashes and double
/// quotes of the command are escaped so that it stays one string of the script.
std::string elevated_script(std::string_view command);

/// Runs osascript with "-e" and the script above and waits. Fails only when osascript could not
/// be started; a refused or cancelled prompt is a non-zero exit status.
Result<shell::ProcessOutput> run_elevated(shell::ProcessRunner& tools, std::string_view command);

}  // namespace orvyn::singbox
