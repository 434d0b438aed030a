// The main window's WKWebView: the embedded files at app://main/ through a WKURLSchemeHandler,
// the bridge through a WKScriptMessageHandlerWithReply, navigation confined to the app's pages;
// giving memory back while the window is hidden.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "lib/dispatcher.h"
#include "shell/assets.h"
#include "shell/cocoa/runtime.h"

namespace orvyn::shell::cocoa_shell {

/// Handles one bridge call; reply must be called exactly once, on the main thread.
using CallHandler = std::function<void(const std::string& command, Json args, Responder reply)>;

/// A web view of the given frame serving `assets` (which outlive it), with the bridge script
/// injected at document start and calls handed to `on_call`; it has started loading the entry
/// page. Main thread only; the view lives as long as the process.
cocoa::Id create_web_view(cocoa::CGRect frame, std::span<const EmbeddedAsset> assets,
                          CallHandler on_call);

/// Asks the web view to give memory back (the window is hidden, shell/hidden_window.h): what
/// WKWebView offers publicly, removing its data store's memory cache. Main thread.
void release_web_memory(cocoa::Id view);

}  // namespace orvyn::shell::cocoa_shell
