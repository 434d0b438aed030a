// What the engine prints: cut into lines of bounded length, decoded, trimmed, matched against
// the failure phrases and lower-cased. The first byte of the input chooses how it is cut into
// reads.
#include <string>

#include "fuzz_support.h"
#include "lib/text.h"
#include "shell/line_cutter.h"
#include "singbox/engine_events.h"
#include "singbox/hints.h"

using namespace orvyn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  constexpr std::size_t kMax = 64;
  const std::size_t chunk = 1 + data[0] % 17;
  const std::string_view in = fuzz::text(data + 1, size - 1);

  shell::LineCutter cutter(kMax);
  std::string joined;
  bool cut = false;
  singbox::SingboxState state;
  auto emit = [&](std::string line) {
    ORVYN_FUZZ_CHECK(line.size() <= kMax && line.find('\n') == std::string::npos);
    cut = cut || line.size() == kMax;
    joined += line + "\n";
    const std::string clean = singbox::clean_output_line(line);
    ORVYN_FUZZ_CHECK(is_valid_utf8(clean));
    ORVYN_FUZZ_CHECK(clean.empty() || !is_ascii_space(clean.back()));
    (void)singbox::unicode_lowercase(clean);
    singbox::record_macos_stderr_hint(state, clean);
  };
  for (std::size_t at = 0; at < in.size(); at += chunk) {
    cutter.feed(in.substr(at, chunk), emit);
  }
  cutter.finish(emit);
  // Without a line at the limit nothing was dropped: the lines are the input again.
  if (!cut) {
    std::string expected(in);
    if (!expected.empty() && expected.back() != '\n') {
      expected.push_back('\n');
    }
    ORVYN_FUZZ_CHECK(joined == expected);
  }
  ORVYN_FUZZ_CHECK(is_valid_utf8(utf8_lossy(in)));
  return 0;
}
