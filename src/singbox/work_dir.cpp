#include "singbox/work_dir.h"

#include "lib/private_dir.h"

namespace orvyn::singbox {

Result<std::filesystem::path> work_dir(const shell::Paths& paths) {
  auto dir = paths.app_data_dir();
  if (!dir) {
    return dir;
  }
  if (auto created = ensure_private_dir(*dir); !created) {
    return std::move(created).take_error();
  }
  return dir;
}

}  // namespace orvyn::singbox
