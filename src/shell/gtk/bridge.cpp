#include "shell/gtk/bridge.h"

#include <memory>

#include "lib/log.h"
#include "shell/bridge_call.h"

namespace orvyn::shell::gtk {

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
  // The script is injected into the top frame only, and the view never shows another origin;
  // the shared checks look at the page anyway.
  const char* uri = webkit_web_view_get_uri(data->view);
  std::optional<std::string> body;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    body = text != nullptr ? text : "";
    g_free(text);
  }
  auto call = accept_bridge_message({uri != nullptr ? uri : "", true}, body);
  if (!call) {
    if (call.error() == kBridgeNotAllowed) {
      log::warn(log::kLib, "bridge call refused from {}", uri != nullptr ? uri : "(no page)");
    }
    reject(reply, call.error());
    return TRUE;
  }
  JSCContext* context = jsc_value_get_context(value);
  auto ref = std::make_shared<ReplyRef>(reply);
  auto ctx = std::shared_ptr<JSCContext>(JSC_CONTEXT(g_object_ref(context)), g_object_unref);
  data->handler(call->command, call->args, [ref, ctx](const Result<Json>& result) {
    BridgeAnswer answer = bridge_answer(result);
    if (!answer.ok) {
      reject(ref->reply, answer.text);
      return;
    }
    JSCValue* js = jsc_value_new_string(ctx.get(), answer.text.c_str());
    webkit_script_message_reply_return_value(ref->reply, js);
    g_object_unref(js);
  });
  return TRUE;
}

}  // namespace

void install_bridge(WebKitWebView* view, WebKitUserContentManager* manager, CallHandler handler) {
  auto* data = new BridgeData{view, std::move(handler)};  // lives as long as the manager
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, kBridgeHandlerName, nullptr);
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
