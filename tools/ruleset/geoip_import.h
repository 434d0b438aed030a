// Reads country ranges from the text geolocation tables of Debian's
// tor-geoipdb package ("/usr/share/tor/geoip" and "geoip6"), which are
// converted from the IPFire Location database.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "ip_set.h"
#include "lib/result.h"

namespace orvyn::ruleset {

/// IPv4 lines are "FROM,TO,CC" with decimal 32-bit integers; IPv6 lines are
/// "FROM,TO,CC" with address literals. Lines starting with '#' are comments.
Result<std::vector<IpRange>> read_tor_geoip(std::istream& in, const std::string& country);

}  // namespace orvyn::ruleset
