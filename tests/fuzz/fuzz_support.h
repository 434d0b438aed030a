// Small helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib/log.h"

// Log records go nowhere while fuzzing (standard output only slows the run down).
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  orvyn::log::configure({.to_stdout = false});
  return 0;
}

namespace orvyn::fuzz {

/// The input as text.
inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};  // NOLINT(*-reinterpret-cast)
}

/// The input cut into parts at each NUL byte (so that one input carries several fields).
inline std::vector<std::string> fields(std::string_view in, std::size_t at_least) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= in.size(); ++i) {
    if (i == in.size() || in[i] == '\0') {
      out.emplace_back(in.substr(start, i - start));
      start = i + 1;
    }
  }
  while (out.size() < at_least) {
    out.emplace_back();
  }
  return out;
}

/// A broken promise of the code under test: stops the run with the input kept as a crash.
#define ORVYN_FUZZ_CHECK(cond) \
  do {                         \
    if (!(cond)) {             \
      std::abort();            \
    }                          \
  } while (false)

}  // namespace orvyn::fuzz
