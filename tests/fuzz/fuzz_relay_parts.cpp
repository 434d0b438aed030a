// The relay's parts that come from the page: the URL, the method, the pinned address and the
// headers (fields separated by NUL bytes: url, method, resolveIp, then name/value pairs).
#include <string>

#include "fuzz_support.h"
#include "passport_http/request_parts.h"
#include "passport_http/url_target.h"

using namespace orvyn;
using namespace orvyn::passport_http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto f = fuzz::fields(fuzz::text(data, size), 3);

  if (auto target = parse_url_target(f[0])) {
    ORVYN_FUZZ_CHECK(!target->host.empty());
    ORVYN_FUZZ_CHECK(target->port != 0 || f[0].find(":0") != std::string::npos);
  }
  if (auto method = parse_method(f[1])) {
    ORVYN_FUZZ_CHECK(is_token(*method) && *method == f[1]);
  }
  if (auto ip = parse_resolve_ip(f[2]); ip && *ip) {
    auto again = parse_ip(**ip);  // the canonical form parses to itself
    ORVYN_FUZZ_CHECK(again && *again == **ip);
    const std::string entry = connect_to_entry(443, **ip);
    ORVYN_FUZZ_CHECK(entry.find_first_of(" \r\n\t") == std::string::npos);
  } else if (!ip) {
    ORVYN_FUZZ_CHECK(ip.error().starts_with("connect_failed: invalid resolve_ip "));
  }

  TextMap headers;
  for (std::size_t i = 3; i + 1 < f.size(); i += 2) {
    headers.emplace_back(f[i], f[i + 1]);
  }
  if (auto lines = header_lines(headers)) {
    for (const auto& line : *lines) {  // no line can end early and smuggle in another
      ORVYN_FUZZ_CHECK(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
    }
  }
  return 0;
}
