// The engine event task: logs the plain engine's output, keeps `last_error`
// up to date and forgets the engine when it ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/child_process.h"
#include "singbox/state.h"

namespace orvyn::singbox {

/// Decodes an output line (U+FFFD for invalid UTF-8) and removes trailing white space.
std::string clean_output_line(std::string_view bytes);

/// Reads the child's events until the stream ends. A termination clears `child` only when the
/// recorded handle is this process id, so an older engine's end never clears a newer record; such
/// an end (the engine stopped by itself) records its reason at once and tells the state's lost
/// listener.
void run_engine_events(SingboxState& state, shell::ChildEvents& events, std::uint32_t pid);

}  // namespace orvyn::singbox
