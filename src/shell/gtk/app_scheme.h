// Serves the embedded UI files to the WebKitGTK view at app://main/ (shell/app_url.h).
#pragma once

#include <webkit2/webkit2.h>

#include <span>

#include "shell/assets.h"

namespace orvyn::shell::gtk {

/// Registers the scheme on the context (secure, CORS-enabled) with the given files.
void register_app_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets);

}  // namespace orvyn::shell::gtk
