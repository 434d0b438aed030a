// The start-up benchmark's paint probe (bench/startup.bench.ts): a library loaded with LD_PRELOAD
// into the program and into the reference window alike, so that both report the paint of a screen
// through the same script and the same channel. It wraps webkit_user_content_manager_new: every
// content manager made gets one more user script, injected at document start into the top frame
// as the program's bridge script is, and a message handler "orvynPaintProbe" that prints what the
// script posts as "paint probe: screen painted N ms after navigation" on standard output (a text
// the script posts, "paint probe: <text>").
//
// The script is the text of the file named by $ORVYN_PAINT_PROBE_SCRIPT (bench/paintProbe.ts
// writes it); without that variable the library adds nothing. It is never part of the program.
#include <dlfcn.h>
#include <glib.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kHandler = "orvynPaintProbe";

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (jsc_value_is_string(value)) {  // a later paint, said in words by the script
    gchar* text = jsc_value_to_string(value);
    std::printf("paint probe: %s\n", text);
    g_free(text);
  } else {
    std::printf("paint probe: screen painted %d ms after navigation\n", jsc_value_to_int32(value));
  }
  std::fflush(stdout);
}

void add_probe(WebKitUserContentManager* manager) {
  const char* file = std::getenv("ORVYN_PAINT_PROBE_SCRIPT");
  if (manager == nullptr || file == nullptr || *file == '\0') {
    return;
  }
  gchar* source = nullptr;
  GError* error = nullptr;
  if (g_file_get_contents(file, &source, nullptr, &error) == FALSE) {
    std::fprintf(stderr, "paint probe: cannot read %s: %s\n", file, error->message);
    g_error_free(error);
    return;
  }
  g_signal_connect(manager, "script-message-received::orvynPaintProbe", G_CALLBACK(on_painted),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, kHandler);
  WebKitUserScript* script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  g_free(source);
}

}  // namespace

extern "C" WebKitUserContentManager* webkit_user_content_manager_new() {
  using Make = WebKitUserContentManager* (*)();
  static const auto real =
      reinterpret_cast<Make>(dlsym(RTLD_NEXT, "webkit_user_content_manager_new"));
  if (real == nullptr) {
    std::fprintf(stderr, "paint probe: webkit_user_content_manager_new not found\n");
    std::abort();
  }
  WebKitUserContentManager* manager = real();
  add_probe(manager);
  return manager;
}
