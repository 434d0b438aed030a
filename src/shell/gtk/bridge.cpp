#include "shell/gtk/bridge.h"

#include <memory>

#include "lib/log.h"
#include "shell/bridge_message.h"
#include "shell/gtk/app_scheme.h"

namespace orvyn::shell::gtk {

const char* const kBridgeScript = R"JS((() => {
  if (window.top !== window || location.protocol !== "app:" || location.host !== "main") return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const host = handlers && handlers.host;
  if (!host) return;
  const post = host.postMessage.bind(host);
  const bridge = Object.freeze({
    invoke(command, args) {
      return post(JSON.stringify({ command: String(command), args: typeof args === "string" ? args : "{}" }));
    },
  });
  Object.defineProperty(window, "__ORVYN_HOST__", { value: bridge, writable: false, configurable: false });
})();)JS";

namespace {

struct BridgeData {
  WebKitWebView* view;
  CallHandler handler;
};

struct ReplyRef {
  WebKitScriptMessageReply* reply;
  ~ReplyRef() { webkit_script_message_reply_unref(reply); }
  ReplyRef(const ReplyRef&) = delete;
  ReplyRef& operator=(const ReplyRef&) = delete;
  explicit ReplyRef(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
};

void reject(WebKitScriptMessageReply* reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer user_data) {
  auto* data = static_cast<BridgeData*>(user_data);
  // Only the app's own page may call: the view never shows another origin, but check anyway.
  const char* uri = webkit_web_view_get_uri(data->view);
  if (!is_app_url(uri)) {
    log::warn(log::kLib, "bridge call refused from {}", uri != nullptr ? uri : "(no page)");
    reject(reply, "not allowed");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    reject(reply, "invalid bridge message");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  auto call = decode_bridge_message(text != nullptr ? text : "");
  g_free(text);
  if (!call) {
    reject(reply, "invalid bridge message");
    return TRUE;
  }
  JSCContext* context = jsc_value_get_context(value);
  auto ref = std::make_shared<ReplyRef>(reply);
  auto ctx = std::shared_ptr<JSCContext>(JSC_CONTEXT(g_object_ref(context)), g_object_unref);
  data->handler(call->command, call->args, [ref, ctx](Result<Json> result) {
    if (!result) {
      reject(ref->reply, result.error());
      return;
    }
    std::string json = result->dump(-1, ' ', false, Json::error_handler_t::replace);
    JSCValue* answer = jsc_value_new_string(ctx.get(), json.c_str());
    webkit_script_message_reply_return_value(ref->reply, answer);
    g_object_unref(answer);
  });
  return TRUE;
}

}  // namespace

void install_bridge(WebKitWebView* view, WebKitUserContentManager* manager, CallHandler handler) {
  auto* data = new BridgeData{view, std::move(handler)};  // lives as long as the manager
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "host", nullptr);
  g_signal_connect_data(
      manager, "script-message-with-reply-received::host", G_CALLBACK(on_message), data,
      [](gpointer p, GClosure*) { delete static_cast<BridgeData*>(p); }, GConnectFlags{});
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace orvyn::shell::gtk
