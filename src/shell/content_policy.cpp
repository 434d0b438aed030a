#include "shell/content_policy.h"

#include <fmt/core.h>

namespace orvyn::shell {

std::string content_security_policy() {
  std::string connect;
  for (int port : {9090, 9091}) {
    connect += fmt::format(" http://127.0.0.1:{0} ws://127.0.0.1:{0}", port);
  }
  for (const char* host : kPublicAddressHosts) {
    connect += fmt::format(" https://{}", host);
  }
  return "default-src 'none'; "
         "script-src 'self'; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: http: https:; "
         "font-src 'self'; "
         "connect-src" +
         connect +
         "; "
         "frame-src 'none'; "
         "child-src 'none'; "
         "worker-src 'none'; "
         "object-src 'none'; "
         "base-uri 'none'; "
         "form-action 'none'; "
         "frame-ancestors 'none'";
}

}  // namespace orvyn::shell
