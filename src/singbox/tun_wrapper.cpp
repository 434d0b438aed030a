#include "singbox/tun_wrapper.h"

#include "singbox/elevated_run.h"

namespace orvyn::singbox {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string fill_wrapper(std::string_view script, const WrapperTools& tools,
                         std::initializer_list<std::string> values) {
  std::string text(script);
  for (const auto& [name, path] : tools) {
    auto standard = wrapper_tool_paths().find(name);
    if (standard != wrapper_tool_paths().end()) {
      // Each tool stands before its arguments.
      replace_all(text, standard->second + " ", shell_quote(path) + " ");
    }
  }
  std::string out;
  out.reserve(text.size() + 1024);
  const auto* value = values.begin();
  size_t pos = 0;
  for (size_t at = text.find("{}"); at != std::string::npos && value != values.end();
       at = text.find("{}", pos)) {
    const bool quoted =
        at > pos && text[at - 1] == '\'' && at + 2 < text.size() && text[at + 2] == '\'';
    out.append(text, pos, quoted ? at - 1 - pos : at - pos);
    out += shell_quote(*value++);
    pos = at + (quoted ? 3 : 2);
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace orvyn::singbox
