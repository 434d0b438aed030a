// The page's side of the named-command bridge, the same in every shell: the script that defines
// the frozen window.__ORVYN_HOST__ object, the checks a message passes before it reaches the
// host, and the form of the answer. A shell only carries messages and answers.
#pragma once

#include <optional>
#include <string>

#include "lib/args.h"
#include "lib/result.h"
#include "shell/bridge_message.h"

namespace orvyn::shell {

/// The script-message handler's name: the page posts to window.webkit.messageHandlers.host.
inline constexpr const char* kBridgeHandlerName = "host";

/// Injected at document start into the top frame; it defines window.__ORVYN_HOST__ only on the
/// app's own page, and its invoke(command, argsJson) returns the handler's promise.
extern const char* const kBridgeScript;

inline constexpr const char* kBridgeNotAllowed = "not allowed";
inline constexpr const char* kBridgeInvalid = "invalid bridge message";

/// Where a message came from, as the web view reports it.
struct BridgeSender {
  std::string page_url;  // the sending frame's address
  bool main_frame = true;
};

/// The call a message carries, or the text it is refused with: "not allowed" unless it comes
/// from the top frame of the app's own origin, "invalid bridge message" unless its body is the
/// text of a bridge message (nullopt: the page posted something that is not a string).
Result<BridgeCall> accept_bridge_message(const BridgeSender& sender,
                                         const std::optional<std::string>& body);

/// An answer as the page gets it: a resolved call carries JSON text (the page parses it; JS
/// values built by the web view do not keep the members' order), a rejected one the error text.
struct BridgeAnswer {
  bool ok = false;
  std::string text;
};
BridgeAnswer bridge_answer(const Result<Json>& result);

}  // namespace orvyn::shell
