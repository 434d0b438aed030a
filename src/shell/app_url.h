// The app's own origin: the web view shows only the embedded files at app://main/.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvyn::shell {

inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppOrigin = "app://main";
inline constexpr const char* kEntryUrl = "app://main/index.html";

/// True when the address belongs to the app's own origin ("app://main/…").
bool is_app_url(std::string_view url);

/// The path of an app address without its query or fragment ("/assets/x.js"), or nullopt for
/// an address of any other origin.
std::optional<std::string> app_url_path(std::string_view url);

/// Whether the web view may go to this address: the app's own pages and the blank page only.
bool is_allowed_navigation(std::string_view url);

}  // namespace orvyn::shell
