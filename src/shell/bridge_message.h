// The page's bridge message: the JSON text {"command": name, "args": JSON text of an object}
// that the injected bridge object posts to the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvyn::shell {

struct BridgeCall {
  std::string command;
  nlohmann::ordered_json args;  // always an object
};

/// The call a message carries, or nullopt for anything else ("invalid bridge message").
std::optional<BridgeCall> decode_bridge_message(std::string_view text);

}  // namespace orvyn::shell
