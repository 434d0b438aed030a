// The floor of the start-up and memory figures: a bare GTK 3 window with a WebKitGTK 4.1 web view
// set up like the program's (no acceleration, the document-viewer cache model, no spell checking,
// no page cache, the data and cache folders under the user's folders).
//
//   reference_window            loads a one-line page; like the program, it prints "page ready N ms
//                               after navigation" once the page's first frame has been painted (the
//                               second animation frame after the page's script ran)
//   reference_window FILE       loads FILE, a static snapshot of one of the program's screens
//                               (bench/snapshot.ts: no scripts); the paint probe preloaded into
//                               both this window and the program reports when the screen is painted
//
// bench/startup.bench.ts times both the same way. SIGUSR1 hides the window, SIGUSR2 shows it
// (bench/hidden.bench.ts). Ends on SIGTERM or SIGINT.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

constexpr int kWidth = 390;
constexpr int kHeight = 844;
constexpr double kBackground = 0xF6 / 255.0;

constexpr const char* kPage =
    "<!doctype html><html><body style=\"background:#f6f6f6\">"
    "<script>requestAnimationFrame(() => requestAnimationFrame(() => "
    "webkit.messageHandlers.ready.postMessage(Math.round(performance.now()))));</script>"
    "</body></html>";

void on_ready(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  std::printf("page ready %d ms after navigation\n", jsc_value_to_int32(value));
  std::fflush(stdout);
}

std::string under(const char* base, const char* leaf) {
  return std::string(base) + "/orvyn-reference/" + leaf;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "reference");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);

  const std::string data_dir = under(g_get_user_data_dir(), "webview");
  const std::string cache_dir = under(g_get_user_cache_dir(), "webview");
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_spell_checking_enabled(context, FALSE);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::ready", G_CALLBACK(on_ready), nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, "ready");

  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                   settings, "user-content-manager", ucm, nullptr));
  g_object_unref(settings);
  g_object_unref(ucm);
  g_object_unref(context);
  GdkRGBA bg{kBackground, kBackground, kBackground, 1.0};
  webkit_web_view_set_background_color(view, &bg);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (argc > 1) {
    gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
    if (uri == nullptr) {
      std::fprintf(stderr, "not an absolute file name: %s\n", argv[1]);
      return 2;
    }
    webkit_web_view_load_uri(view, uri);
    g_free(uri);
  } else {
    webkit_web_view_load_html(view, kPage, "about:blank");
  }
  gtk_widget_show_all(window);
  // SIGUSR1 hides the window and SIGUSR2 shows it again, as the program's close button and tray
  // do: the hidden figures are measured against this.
  g_unix_signal_add(
      SIGUSR1,
      [](gpointer w) -> gboolean {
        gtk_widget_hide(GTK_WIDGET(w));
        return G_SOURCE_CONTINUE;
      },
      window);
  g_unix_signal_add(
      SIGUSR2,
      [](gpointer w) -> gboolean {
        gtk_widget_show(GTK_WIDGET(w));
        return G_SOURCE_CONTINUE;
      },
      window);
  for (int sig : {SIGTERM, SIGINT}) {
    g_unix_signal_add(
        sig,
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
  gtk_main();
  return 0;
}
