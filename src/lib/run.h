// The host's entry routine.
#pragma once

namespace orvyn {

/// Starts the host; never returns (the event loop ends the process).
[[noreturn]] void run(int argc, char** argv);

}  // namespace orvyn
