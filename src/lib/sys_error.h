// Texts of operating-system errors, passed on to the user unchanged.
#pragma once

#include <string>
#include <system_error>

namespace orvyn {

/// The system's text for an errno value, e.g. "No such file or directory".
std::string errno_text(int err);

/// The system's text for a std::error_code.
std::string error_text(const std::error_code& ec);

}  // namespace orvyn
