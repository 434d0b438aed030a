#include "shell/bridge_message.h"

namespace orvyn::shell {

std::optional<BridgeCall> decode_bridge_message(std::string_view text) {
  using Json = nlohmann::ordered_json;
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    return std::nullopt;
  }
  auto command = message.find("command");
  auto args_text = message.find("args");
  if (command == message.end() || !command->is_string() || args_text == message.end() ||
      !args_text->is_string()) {
    return std::nullopt;
  }
  Json args = Json::parse(args_text->get_ref<const std::string&>(), nullptr, false);
  if (args.is_discarded() || !args.is_object()) {
    return std::nullopt;
  }
  return BridgeCall{command->get<std::string>(), std::move(args)};
}

}  // namespace orvyn::shell
