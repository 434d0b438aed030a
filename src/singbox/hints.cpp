#include "singbox/hints.h"

#include <locale.h>
#include <wctype.h>

#include <fmt/core.h>

#include "lib/log.h"
#include "lib/text.h"

namespace orvyn::singbox {

namespace {

// A UTF-8 character type for towlower_l, whatever the process locale is; null when the system
// has none (then only ASCII letters are lowered).
locale_t utf8_ctype() {
  static const locale_t loc = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) {
        return l;
      }
    }
    return static_cast<locale_t>(nullptr);
  }();
  return loc;
}

// Decodes one code point at i (valid UTF-8 expected); returns its length, 1 for a stray byte.
size_t decode(std::string_view s, size_t i, char32_t& cp) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    cp = c;
    return 1;
  }
  cp = len == 1 ? c : len == 2 ? (c & 0x1FU) : len == 3 ? (c & 0x0FU) : (c & 0x07U);
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0U) != 0x80U) {
      cp = c;
      return 1;
    }
    cp = (cp << 6) | (b(i + k) & 0x3FU);
  }
  return len;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

std::string format_exit_code(std::optional<int> code) {
  return code ? fmt::format("Some({})", *code) : std::string("None");
}

std::string unicode_lowercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    size_t len = decode(text, i, cp);
    if (len == 1 && cp >= 0x80) {
      out.push_back(text[i]);  // not UTF-8: kept as it is
    } else if (cp >= 'A' && cp <= 'Z') {
      out.push_back(static_cast<char>(cp - 'A' + 'a'));
    } else if (cp == 0x130) {
      out += "i\xCC\x87";  // LATIN CAPITAL LETTER I WITH DOT ABOVE: the one two-character mapping
    } else if (cp >= 0x80 && utf8_ctype() != nullptr) {
      append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8_ctype())));
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

bool is_failure_line(std::string_view line) {
  std::string lower = unicode_lowercase(line);
  return contains(lower, "operation not permitted") || contains(lower, "permission denied") ||
         contains(lower, "cannot create tun") ||
         (contains(lower, "tun") && contains(lower, "failed")) ||
         contains(lower, "configure tun interface");
}

void record_macos_exit_hint(SingboxState& state, std::optional<int> code) {
  if (!code || *code == 0) {
    return;
  }
  state.update_last_error([&](std::optional<std::string>& slot) {
    if (slot) {
      return;  // an earlier standard-error hint wins
    }
    slot = fmt::format("sing-box 异常退出 code={}", format_exit_code(code));
    log::error(log::kSingbox, "{}", *slot);
  });
}

void record_engine_lost_hint(SingboxState& state, std::optional<int> code) {
  if (code && *code != 0) {
    record_macos_exit_hint(state, code);
    return;
  }
  state.update_last_error([&](std::optional<std::string>& slot) {
    if (slot) {
      return;
    }
    slot = std::string(kEngineStopped);
    log::error(log::kSingbox, "{}", *slot);
  });
}

void record_macos_stderr_hint(SingboxState& state, std::string_view line) {
  if (!is_failure_line(line)) {
    return;
  }
  std::string text = fmt::format("sing-box TUN/权限失败: {}", line);
  log::error(log::kSingbox, "{}", text);
  state.update_last_error([&](std::optional<std::string>& slot) { slot = text; });
}

}  // namespace orvyn::singbox
