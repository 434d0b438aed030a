#include "shell/state_registry.h"

#include <cstdio>
#include <cstdlib>

namespace orvyn::shell {

void fatal_state_already_managed(const std::string& type) {
  std::fprintf(stderr, "state for type '%s' is already being managed\n", type.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace orvyn::shell
