#include "singbox/file_ops.h"

#include <sys/stat.h>

namespace orvyn::singbox {
namespace fs = std::filesystem;

bool metadata_readable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace orvyn::singbox
