// Serves the embedded UI files to the web view at app://main/.
#pragma once

#include <webkit2/webkit2.h>

#include <span>

#include "shell/assets.h"

namespace orvyn::shell::gtk {

inline constexpr const char* kScheme = "app";
inline constexpr const char* kOrigin = "app://main";
inline constexpr const char* kEntryUrl = "app://main/index.html";

/// Registers the scheme on the context (secure, CORS-enabled) with the given files.
void register_app_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets);

/// True when the address belongs to the app's own origin.
bool is_app_url(const char* uri);

}  // namespace orvyn::shell::gtk
