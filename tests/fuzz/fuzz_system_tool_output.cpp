// What the system's settings tools print: networksetup's service list and proxy queries,
// gsettings' listing of the proxy schema and its GVariant texts.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "lib/text.h"
#include "sysproxy/gsettings_backend.h"
#include "sysproxy/gvariant_text.h"
#include "sysproxy/networksetup_backend.h"

using namespace orvyn;
using namespace orvyn::sysproxy;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in = fuzz::text(data, size);

  (void)macos_proxy_output_is_ours(in);
  for (const auto& service : parse_network_services(in)) {
    ORVYN_FUZZ_CHECK(!service.empty() && service.front() != '*' && trim(service) == service);
    ORVYN_FUZZ_CHECK(service.find('\n') == std::string::npos);
  }

  const DesktopProxySettings settings = parse_proxy_listing(in);
  (void)desktop_proxy_is_ours(settings);
  const HostPort target{"127.0.0.1", "15490"};
  (void)proxy_settings_mismatch(settings, true, target);
  (void)proxy_settings_mismatch(settings, false, {});

  // What is read back is what was written: a value printed as a literal parses to itself.
  if (auto value = parse_gvariant_string(in)) {
    auto again = parse_gvariant_string(gvariant_string(*value));
    ORVYN_FUZZ_CHECK(again && *again == *value);
  }
  if (auto values = parse_gvariant_string_array(in)) {
    std::vector<std::string_view> views(values->begin(), values->end());
    auto again = parse_gvariant_string_array(gvariant_string_array(views));
    ORVYN_FUZZ_CHECK(again && *again == *values);
  }
  const std::string literal = gvariant_string(in);
  for (char c : literal) {
    ORVYN_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);  // one argument line
  }
  return 0;
}
