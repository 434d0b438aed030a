// The named-command bridge in WebKitGTK: the shared bridge script (shell/bridge_call.h) injected
// into the app's top frame posts {command, args} to a script-message handler with replies;
// answers go back as JSON text or as an error text.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "lib/dispatcher.h"

namespace orvyn::shell::gtk {

/// Handles one call; reply must be called exactly once, on the main thread.
using CallHandler = std::function<void(const std::string& command, Json args, Responder reply)>;

/// Installs the bridge on the view's content manager. Calls are taken only while the view shows
/// the app's own origin.
void install_bridge(WebKitWebView* view, WebKitUserContentManager* manager, CallHandler handler);

}  // namespace orvyn::shell::gtk
