#include "shell/gtk/app_scheme.h"

#include <libsoup/soup.h>

#include <cstring>
#include <string>

#include "shell/content_policy.h"

namespace orvyn::shell::gtk {
namespace {

struct SchemeData {
  std::span<const EmbeddedAsset> assets;
  std::string policy = content_security_policy();
};

// The gzip trailer holds the uncompressed size (modulo 2^32, plenty for our files).
gint64 inflated_size(const EmbeddedAsset& a) {
  if (a.size < 4) {
    return -1;
  }
  const unsigned char* t = a.data + a.size - 4;
  return static_cast<gint64>(t[0]) | (static_cast<gint64>(t[1]) << 8) |
         (static_cast<gint64>(t[2]) << 16) | (static_cast<gint64>(t[3]) << 24);
}

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* data = static_cast<const SchemeData*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_app_url(uri)) {
    finish_not_found(request);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedAsset* asset = find_asset(data->assets, path != nullptr ? path : "/");
  if (asset == nullptr) {
    finish_not_found(request);
    return;
  }
  // WebKit does not decode Content-Encoding on custom schemes: inflate here, lazily.
  GInputStream* raw =
      g_memory_input_stream_new_from_data(asset->data, static_cast<gssize>(asset->size), nullptr);
  GZlibDecompressor* inflater = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
  GInputStream* stream = g_converter_input_stream_new(raw, G_CONVERTER(inflater));
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, inflated_size(*asset));
  webkit_uri_scheme_response_set_content_type(response, asset->mime);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->mime);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "Content-Security-Policy", data->policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_object_unref(inflater);
  g_object_unref(raw);
}

}  // namespace

bool is_app_url(const char* uri) {
  static const std::string kPrefix = std::string(kOrigin) + "/";
  return uri != nullptr && std::strncmp(uri, kPrefix.c_str(), kPrefix.size()) == 0;
}

void register_app_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets) {
  auto* data = new SchemeData{assets};  // lives as long as the context
  webkit_web_context_register_uri_scheme(context, kScheme, on_request, data,
                                         [](gpointer p) { delete static_cast<SchemeData*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace orvyn::shell::gtk
