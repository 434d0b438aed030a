// Cross-origin rules of the REST interface, answered before authentication:
// which headers a request's response carries, and the preflight answer.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sbsub {

struct CorsPolicy {
  std::vector<std::string> allowed_origins;  // empty: any origin ("*")
  bool allow_private_network = false;
};

struct CorsRequest {
  std::string method;
  std::string origin;                   // empty when absent
  std::string request_method;           // Access-Control-Request-Method
  std::string request_headers;          // Access-Control-Request-Headers
  std::string request_private_network;  // Access-Control-Request-Private-Network
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// Whether the request is a preflight (answered 200 with an empty body by
/// the CORS layer itself).
bool is_preflight(const CorsRequest& r);
/// The headers a preflight answer carries.
HeaderList preflight_headers(const CorsRequest& r, const CorsPolicy& p);
/// The headers added to any other response.
HeaderList actual_headers(const CorsRequest& r, const CorsPolicy& p);

/// "content-type" -> "Content-Type".
std::string canonical_header(const std::string& name);

}  // namespace sbsub
