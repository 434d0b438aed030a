#include "shell/bridge_call.h"

#include "shell/app_url.h"

namespace orvyn::shell {

const char* const kBridgeScript = R"JS((() => {
  if (window.top !== window || location.protocol !== "app:" || location.host !== "main") return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const host = handlers && handlers.host;
  if (!host) return;
  const post = host.postMessage.bind(host);
  const bridge = Object.freeze({
    invoke(command, args) {
      return post(JSON.stringify({ command: String(command), args: typeof args === "string" ? args : "{}" }));
    },
  });
  Object.defineProperty(window, "__ORVYN_HOST__", { value: bridge, writable: false, configurable: false });
})();)JS";

Result<BridgeCall> accept_bridge_message(const BridgeSender& sender,
                                         const std::optional<std::string>& body) {
  if (!sender.main_frame || !is_app_url(sender.page_url)) {
    return Err(kBridgeNotAllowed);
  }
  if (!body) {
    return Err(kBridgeInvalid);
  }
  auto call = decode_bridge_message(*body);
  if (!call) {
    return Err(kBridgeInvalid);
  }
  return std::move(*call);
}

BridgeAnswer bridge_answer(const Result<Json>& result) {
  if (!result) {
    return {false, result.error()};
  }
  return {true, result->dump(-1, ' ', false, Json::error_handler_t::replace)};
}

}  // namespace orvyn::shell
