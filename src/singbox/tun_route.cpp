#include "singbox/tun_route.h"

#include <optional>

#include "lib/text.h"

namespace orvyn::singbox {

namespace {

std::optional<std::string_view> after_prefix(std::string_view line, std::string_view prefix) {
  if (line.substr(0, prefix.size()) != prefix) {
    return std::nullopt;
  }
  return trim(line.substr(prefix.size()));
}

}  // namespace

DefaultRoute parse_default_route(std::string_view output) {
  std::optional<std::string> iface;
  std::optional<std::string> gateway;
  const std::string text = utf8_lossy(output);
  for (auto raw : split_lines(text)) {
    auto line = trim(raw);
    if (auto v = after_prefix(line, "interface:")) {
      iface = std::string(*v);
    } else if (auto g = after_prefix(line, "gateway:")) {
      gateway = std::string(*g);
    }
  }
  // A line with nothing after its label names nothing: the wrapper would get an empty route.
  if (!iface || !gateway || iface->empty() || gateway->empty() || iface->starts_with("utun")) {
    return {};
  }
  return {*iface, *gateway};
}

DefaultRoute find_default_route(shell::ProcessRunner& tools) {
  auto run = tools.run(shell::Tool::Route, {"-n", "get", "default"});
  if (!run) {
    return {};
  }
  return parse_default_route(run->out);
}

}  // namespace orvyn::singbox
