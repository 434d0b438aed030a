#include "lib/sys_error.h"

#include <cstring>
#include <string>

namespace orvyn {
namespace {

// strerror_r comes in two flavours: GNU's returns the text (maybe a static one, not buf), the
// POSIX one (macOS) fills buf and returns 0 or an error number. Overloading takes either.
[[maybe_unused]] std::string strerror_result(const char* text, const char* /*buf*/, int /*err*/) {
  return text != nullptr ? text : "Unknown error";
}
[[maybe_unused]] std::string strerror_result(int rc, const char* buf, int err) {
  return rc == 0 ? std::string(buf) : "Unknown error " + std::to_string(err);
}

}  // namespace

std::string errno_text(int err) {
  char buf[256] = {};
  return strerror_result(strerror_r(err, buf, sizeof buf), buf, err);
}

std::string error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return errno_text(ec.value());
  }
  return ec.message();
}

}  // namespace orvyn
