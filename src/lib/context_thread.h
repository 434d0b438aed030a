// Runs one job on a short-lived thread with an 8 MiB stack and waits for it.
#pragma once

#include <cstddef>
#include <functional>

namespace orvyn {

inline constexpr std::size_t kContextStackBytes = std::size_t{8} * 1024 * 1024;

/// Returns false when the thread cannot be created (the job has not run).
bool run_on_big_stack(const std::function<void()>& job,
                      std::size_t stack_bytes = kContextStackBytes);

}  // namespace orvyn
