// The output of "/sbin/route -n get default", read for the physical interface and its gateway,
// which the TUN start writes into the wrapper script that runs as root.
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lib/text.h"
#include "singbox/elevated_run.h"
#include "singbox/tun_route.h"
#include "singbox/tun_wrapper.h"

using namespace orvyn;

namespace {

// The wrapper's line for a variable: NAME=value up to the line end.
std::string_view assignment(std::string_view script, std::string_view name) {
  std::string key = "\n" + std::string(name) + "=";
  auto at = script.find(key);
  if (at == std::string_view::npos) {
    return {};
  }
  auto start = at + key.size();
  return script.substr(start, script.find('\n', start) - start);
}

bool no_line_break(std::string_view s) {
  return s.find('\n') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto route = singbox::parse_default_route(fuzz::text(data, size));
  // Both or neither; never a tunnel interface; values are single trimmed lines of valid UTF-8.
  ORVYN_FUZZ_CHECK(route.iface.empty() == route.gateway.empty());
  ORVYN_FUZZ_CHECK(!route.iface.starts_with("utun"));
  for (const std::string& v : {route.iface, route.gateway}) {
    ORVYN_FUZZ_CHECK(is_valid_utf8(v));
    ORVYN_FUZZ_CHECK(no_line_break(v));
    ORVYN_FUZZ_CHECK(trim(v) == v);
  }

  // In the root wrapper both stand as one literal each, whatever the routing table says.
  singbox::TunWrapperValues values;
  values.sing_box = "/Applications/ORVYNJS.app/Contents/MacOS/sing-box";
  values.work_dir = "/Users/u/Library/Application Support/ORVYNJS";
  values.config = values.work_dir + "/config.json";
  values.run_dir = values.work_dir + "/tun-0123456789abcdef";
  values.pid_file = "tun.pid";
  values.stop_flag = values.work_dir + "/tun-0123456789abcdef.stop";
  values.log_file = "singbox-tun.log";
  values.dns_backup = values.work_dir + "/dns-backup.txt";
  values.box_log = values.work_dir + "/box.log";
  values.app_pid = 4242;
  values.app_uid = 501;
  values.iface = route.iface;
  values.gateway = route.gateway;
  const std::string script = singbox::macos_tun_wrapper(values);
  if (no_line_break(route.iface) && no_line_break(route.gateway)) {
    ORVYN_FUZZ_CHECK(assignment(script, "IFACE") == singbox::shell_quote(route.iface));
    ORVYN_FUZZ_CHECK(assignment(script, "GATEWAY") == singbox::shell_quote(route.gateway));
  }
  ORVYN_FUZZ_CHECK(assignment(script, "APP_PID") == "'4242'" ||
                   assignment(script, "APP_PID") == "4242");
  return 0;
}
