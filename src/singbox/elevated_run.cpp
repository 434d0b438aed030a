#include "singbox/elevated_run.h"

#include <fmt/core.h>

namespace orvyn::singbox {

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

std::string elevated_script(std::string_view command) {
  std::string escaped;
  escaped.reserve(command.size());
  for (char c : command) {
    if (c == '\\' || c == '"') {
      escaped.push_back('\\');
    }
    escaped.push_back(c);
  }
  return fmt::format("do shell script \"{}\" with administrator privileges", escaped);
}

Result<shell::ProcessOutput> run_elevated(shell::ProcessRunner& tools, std::string_view command) {
  return tools.run(shell::Tool::Osascript, {"-e", elevated_script(command)});
}

}  // namespace orvyn::singbox
