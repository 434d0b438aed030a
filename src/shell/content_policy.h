// The Content-Security-Policy of the app's own pages (app://main/): it takes
// away what an injected script would need and keeps what the page uses.
#pragma once

#include <string>

namespace orvyn::shell {

/// The header's value:
/// - scripts only from the app's own files: no inline script, no eval, no other source;
/// - no frames, objects, workers, forms or base element that could change where things go;
/// - connections only to the engine's REST and traffic interface on loopback (port 9090, 9091
///   in TUN mode; HTTP and WebSocket) and to the public-address services (HTTPS); account calls
///   leave through the host's relay, not the page;
/// - images from the app's files, `data:` (QR codes) and any http(s) address (payment-method
///   icons come as addresses from the account service);
/// - styles from the app's files and inline (the UI library injects its styles at run time).
std::string content_security_policy();

/// The hosts of the public-address services the page asks for the machine's address, as the UI
/// build's defaults name them.
inline constexpr const char* kPublicAddressHosts[] = {
    "ipv4.icanhazip.com",
    "ipv6.icanhazip.com",
    "api.ipify.org",
    "api6.ipify.org",
};

}  // namespace orvyn::shell
