#include "cors.h"

#include <algorithm>
#include <cctype>

namespace sbsub {

namespace {

std::string lower(std::string s) {
  for (auto& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string upper(std::string s) {
  for (auto& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos)
    return {};
  auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool any_origin(const CorsPolicy& p) {
  return p.allowed_origins.empty() || std::find(p.allowed_origins.begin(), p.allowed_origins.end(),
                                                "*") != p.allowed_origins.end();
}

bool origin_allowed(const std::string& origin, const CorsPolicy& p) {
  if (any_origin(p))
    return true;
  std::string o = lower(origin);
  for (const auto& entry : p.allowed_origins) {
    std::string e = lower(entry);
    auto star = e.find('*');
    if (star == std::string::npos) {
      if (e == o)
        return true;
      continue;
    }
    std::string prefix = e.substr(0, star);
    std::string suffix = e.substr(star + 1);
    if (o.size() >= prefix.size() + suffix.size() && o.compare(0, prefix.size(), prefix) == 0 &&
        o.compare(o.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
  }
  return false;
}

bool method_allowed(const std::string& method) {
  static const std::vector<std::string> allowed{"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
  return std::find(allowed.begin(), allowed.end(), upper(method)) != allowed.end();
}

std::string allow_origin_value(const std::string& origin, const CorsPolicy& p) {
  return any_origin(p) ? "*" : origin;
}

}  // namespace

std::string canonical_header(const std::string& name) {
  std::string out = lower(name);
  bool start = true;
  for (auto& c : out) {
    if (start)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    start = c == '-';
  }
  return out;
}

bool is_preflight(const CorsRequest& r) {
  return r.method == "OPTIONS" && !r.request_method.empty();
}

HeaderList preflight_headers(const CorsRequest& r, const CorsPolicy& p) {
  HeaderList h{{"Vary", "Origin"},
               {"Vary", "Access-Control-Request-Method"},
               {"Vary", "Access-Control-Request-Headers"}};
  if (r.origin.empty() || !origin_allowed(r.origin, p) || !method_allowed(r.request_method))
    return h;
  std::vector<std::string> requested;
  size_t start = 0;
  while (start <= r.request_headers.size() && !r.request_headers.empty()) {
    auto comma = r.request_headers.find(',', start);
    auto part = trim(r.request_headers.substr(
        start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!part.empty())
      requested.push_back(canonical_header(part));
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  for (const auto& name : requested) {
    if (name != "Content-Type" && name != "Authorization" && name != "Origin")
      return h;
  }
  h.emplace_back("Access-Control-Allow-Origin", allow_origin_value(r.origin, p));
  h.emplace_back("Access-Control-Allow-Methods", upper(r.request_method));
  if (!requested.empty()) {
    std::string joined;
    for (const auto& name : requested)
      joined += (joined.empty() ? "" : ", ") + name;
    h.emplace_back("Access-Control-Allow-Headers", joined);
  }
  if (p.allow_private_network && r.request_private_network == "true") {
    h.emplace_back("Access-Control-Allow-Private-Network", "true");
  }
  h.emplace_back("Access-Control-Max-Age", "300");
  return h;
}

HeaderList actual_headers(const CorsRequest& r, const CorsPolicy& p) {
  HeaderList h{{"Vary", "Origin"}};
  if (r.origin.empty() || !origin_allowed(r.origin, p) || !method_allowed(r.method))
    return h;
  h.emplace_back("Access-Control-Allow-Origin", allow_origin_value(r.origin, p));
  return h;
}

}  // namespace sbsub
