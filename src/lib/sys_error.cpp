#include "lib/sys_error.h"

#include <cstring>

namespace orvyn {

std::string errno_text(int err) {
  // strerror_r (GNU flavour) never fails and may return a static string.
  char buf[256];
  return {strerror_r(err, buf, sizeof buf)};
}

std::string error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return errno_text(ec.value());
  }
  return ec.message();
}

}  // namespace orvyn
