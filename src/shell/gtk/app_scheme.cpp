#include "shell/gtk/app_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "shell/app_url.h"
#include "shell/asset_response.h"

namespace orvyn::shell::gtk {
namespace {

struct SchemeData {
  std::span<const EmbeddedAsset> assets;
};

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* data = static_cast<const SchemeData*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto path = app_url_path(uri != nullptr ? uri : "");
  const EmbeddedAsset* asset = path ? find_asset(data->assets, *path) : nullptr;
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
  for (const auto& [name, value] : asset_response_headers(*asset)) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_object_unref(inflater);
  g_object_unref(raw);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets) {
  auto* data = new SchemeData{assets};  // lives as long as the context
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_request, data,
                                         [](gpointer p) { delete static_cast<SchemeData*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace orvyn::shell::gtk
