#include "shell/cocoa/runtime.h"

#include "lib/text.h"
#include "shell/cocoa/messages.h"

namespace orvyn::cocoa {

namespace detail {

std::deque<std::string>& method_types() {
  static std::deque<std::string> kept;
  return kept;
}

}  // namespace detail

Id ns_string(std::string_view text) {
  std::string valid = utf8_lossy(text);  // NSString refuses invalid UTF-8
  Id s = msg::initWithBytes_length_encoding(msg::alloc(cls::NSString), valid.data(), valid.size(),
                                            NSUTF8StringEncoding);
  return msg::autorelease(s);
}

bool is_string(Id object) {
  return object != nullptr && msg::isKindOfClass(object, cls::NSString.get()) != kNo;
}

std::string utf8(Id string) {
  if (!is_string(string)) {
    return {};
  }
  const char* bytes = msg::UTF8String(string);
  if (bytes == nullptr) {
    return {};
  }
  // The length in bytes, so that a NUL inside the text is kept.
  return std::string(bytes, msg::lengthOfBytesUsingEncoding(string, NSUTF8StringEncoding));
}

}  // namespace orvyn::cocoa
