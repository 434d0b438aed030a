// The DNS backup that a TUN run leaves in the working directory, which the user can write and
// which is restored through a shell, possibly as root.
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "singbox/dns_restore.h"

using namespace orvyn;

namespace {

// Every word after the prefix is the bare word Empty or made only of single-quoted parts and
// \' between them: nothing the shell could read as anything but a literal argument.
bool only_literal_words(std::string_view rest) {
  while (!rest.empty()) {
    if (rest.starts_with("Empty") && (rest.size() == 5 || rest[5] == ' ')) {
      rest.remove_prefix(5);
    } else {
      bool any = false;
      while (!rest.empty() && rest.front() != ' ') {
        if (rest.starts_with("\\'")) {
          rest.remove_prefix(2);
        } else if (rest.front() == '\'') {
          auto close = rest.find('\'', 1);
          if (close == std::string_view::npos) {
            return false;
          }
          rest.remove_prefix(close + 1);
        } else {
          return false;
        }
        any = true;
      }
      if (!any) {
        return false;
      }
    }
    if (!rest.empty()) {
      if (rest.front() != ' ') {
        return false;
      }
      rest.remove_prefix(1);
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kPrefix = "/usr/sbin/networksetup -setdnsservers ";
  auto plan = singbox::plan_dns_restore(fuzz::text(data, size));
  for (const auto& command : plan.commands) {
    ORVYN_FUZZ_CHECK(command.starts_with(kPrefix));
    ORVYN_FUZZ_CHECK(command.find('\0') == std::string::npos);
    ORVYN_FUZZ_CHECK(only_literal_words(std::string_view(command).substr(kPrefix.size())));
  }
  for (const auto& line : plan.refused) {
    (void)singbox::is_ip_address(line);
  }
  return 0;
}
