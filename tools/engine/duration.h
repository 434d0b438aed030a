// Durations in the engine's text form: "300ms", "10s", "1h30m", "2d".
#pragma once

#include <chrono>
#include <string_view>

#include "result.h"

namespace sbsub {

/// Parses a duration text; a bare number without a unit is refused.
Result<std::chrono::nanoseconds> parse_duration(std::string_view text);

}  // namespace sbsub
