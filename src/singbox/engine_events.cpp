#include "singbox/engine_events.h"

#include "lib/log.h"
#include "lib/text.h"
#include "singbox/hints.h"

namespace orvyn::singbox {

namespace {

// Length of a trailing white-space character (ASCII or Unicode White_Space) at the end of s, or 0.
size_t trailing_space_length(std::string_view s) {
  if (s.empty()) {
    return 0;
  }
  unsigned char last = static_cast<unsigned char>(s.back());
  if (last == ' ' || (last >= 0x09 && last <= 0x0D)) {
    return 1;
  }
  static constexpr std::string_view kWide[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto w : kWide) {
    if (s.ends_with(w)) {
      return w.size();
    }
  }
  return 0;
}

}  // namespace

std::string clean_output_line(std::string_view bytes) {
  std::string line = utf8_lossy(bytes);
  while (size_t n = trailing_space_length(line)) {
    line.resize(line.size() - n);
  }
  return line;
}

void run_engine_events(SingboxState& state, shell::ChildEvents& events, std::uint32_t pid) {
  while (auto event = events.next()) {
    switch (event->kind) {
      case shell::ChildEvent::Kind::Stdout: {
        auto line = clean_output_line(event->data);
        if (!line.empty()) {
          log::info(log::kSingbox, "[sing-box] {}", line);
        }
        break;
      }
      case shell::ChildEvent::Kind::Stderr: {
        auto line = clean_output_line(event->data);
        if (!line.empty()) {
          log::warn(log::kSingbox, "[sing-box] {}", line);
          record_macos_stderr_hint(state, line);
        }
        break;
      }
      case shell::ChildEvent::Kind::Error:
        break;
      case shell::ChildEvent::Kind::Terminated:
        log::warn(log::kSingbox, "sing-box exited code={}", format_exit_code(event->code));
        if (state.clear_child_if(pid)) {
          // It ended by itself while recorded: nobody stopped it and no newer start replaced it.
          record_engine_lost_hint(state, event->code);
          state.engine_lost(pid);
        } else {
          record_macos_exit_hint(state, event->code);
        }
        break;
    }
  }
}

}  // namespace orvyn::singbox
