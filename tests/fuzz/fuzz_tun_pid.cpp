// The pid file "tun.pid" that the root wrapper writes in the user's working directory: its number
// is the process the host later probes and stops.
#include <charconv>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lib/text.h"
#include "singbox/tun_launch.h"

using namespace orvyn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::text(data, size);
  // The start reads the file as text with U+FFFD for invalid bytes.
  for (const std::string& text : {std::string(raw), utf8_lossy(raw)}) {
    auto pid = singbox::parse_tun_pid(text);
    std::string_view digits = trim(text);
    if (!digits.empty() && digits.front() == '+') {
      digits.remove_prefix(1);
    }
    bool all_digits = !digits.empty();
    for (char c : digits) {
      all_digits = all_digits && c >= '0' && c <= '9';
    }
    if (!pid) {
      // Refused: not a plain decimal number, or one past 32 bits.
      if (all_digits) {
        std::uint64_t wide = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), wide);
        ORVYN_FUZZ_CHECK(ec != std::errc() || wide > 0xFFFFFFFFULL);
      }
      continue;
    }
    // Taken: exactly the digits that stand there, and the number reads back the same.
    ORVYN_FUZZ_CHECK(all_digits);
    std::string_view significant =
        digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    const std::string written = std::to_string(*pid);
    ORVYN_FUZZ_CHECK(significant.empty() ? *pid == 0 : significant == written);
    ORVYN_FUZZ_CHECK(singbox::parse_tun_pid(written + "\n") == pid);
  }
  return 0;
}
