#include "singbox/tun_options.h"

#include <unistd.h>

namespace orvyn::singbox {

TunOptions tun_options(shell::App& app) {
  if (const auto* options = app.state<TunOptions>()) {
    return *options;
  }
  return {};
}

bool host_runs_as_root(const TunOptions& options) {
  return options.host_is_root.value_or(::geteuid() == 0);
}

}  // namespace orvyn::singbox
