// Core Foundation references for the macOS backends: owning one reference, and text between
// std::string (UTF-8) and CFString.
#pragma once

#include <string>
#include <vector>

#include "shell/apple_core_foundation.h"

namespace orvyn::shell {

/// Owns one Core Foundation reference (released when it goes).
template <class T>
class Cf {
 public:
  explicit Cf(T ref = nullptr) : ref_(ref) {}
  ~Cf() {
    if (ref_ != nullptr) {
      CFRelease(ref_);
    }
  }
  Cf(const Cf&) = delete;
  Cf& operator=(const Cf&) = delete;
  [[nodiscard]] T get() const { return ref_; }
  T* out() { return &ref_; }

 private:
  T ref_;
};

inline Cf<CFStringRef> cf_string(const std::string& text) {
  return Cf<CFStringRef>(
      CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                              static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

/// The string's text in UTF-8 ("" for nullptr or a text that cannot be converted).
inline std::string to_utf8(CFStringRef s) {
  if (s == nullptr) {
    return {};
  }
  CFIndex length = CFStringGetLength(s);
  CFIndex size = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8) + 1;
  std::vector<char> buf(static_cast<std::size_t>(size), '\0');
  if (!CFStringGetCString(s, buf.data(), size, kCFStringEncodingUTF8)) {
    return {};
  }
  return std::string(buf.data());
}

}  // namespace orvyn::shell
