// Which addresses the page may ask the system to open.
#pragma once

#include <string_view>

#include "lib/result.h"

namespace orvyn::shell {

/// Web addresses (http, https), "mailto:" addresses without a query part and "tel:" addresses
/// pass; every other scheme, local files and texts without a scheme are refused with
/// "Not allowed to open url {}".
Status check_openable_url(std::string_view url);

}  // namespace orvyn::shell
