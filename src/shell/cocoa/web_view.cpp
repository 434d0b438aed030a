#include "shell/cocoa/web_view.h"

#include "lib/log.h"
#include "shell/app_url.h"
#include "shell/asset_response.h"
#include "shell/bridge_call.h"
#include "shell/cocoa/messages.h"

namespace orvyn::shell::cocoa_shell {
namespace {

using namespace orvyn::cocoa;  // NOLINT(google-build-using-namespace)

// What the delegate objects reach; one web view per process.
struct ViewState {
  std::span<const EmbeddedAsset> assets;
  CallHandler on_call;
};
ViewState* g_view = nullptr;

std::string url_text(Id url) {
  return url != nullptr ? utf8(msg::absoluteString(url)) : std::string();
}

// WKURLSchemeHandler: every file is answered at once, from memory.
void start_scheme_task(Id, Sel, Id, Id task) {
  AutoreleasePool pool;
  Id url = msg::URL(msg::request(task));
  auto path = app_url_path(url_text(url));
  const EmbeddedAsset* asset = path ? find_asset(g_view->assets, *path) : nullptr;
  if (asset == nullptr) {
    msg::didFailWithError(
        task, msg::errorWithDomain_code_userInfo(cls::NSError, ns_string("ORVYNJS"), 404, nullptr));
    return;
  }
  // The web view does not decode Content-Encoding on a custom scheme: the body goes inflated.
  std::string body = inflate_asset(*asset);
  Id headers = msg::dictionary(cls::NSMutableDictionary);
  for (const auto& [name, value] : asset_response_headers(*asset)) {
    msg::setObject_forKey(headers, ns_string(value), ns_string(name));
  }
  Id response = msg::initWithURL_statusCode_HTTPVersion_headerFields(
      msg::alloc(cls::NSHTTPURLResponse), url, 200, ns_string("HTTP/1.1"), headers);
  msg::didReceiveResponse(task, response);
  msg::release(response);
  msg::didReceiveData(task, msg::dataWithBytes_length(cls::NSData, body.data(), body.size()));
  msg::didFinish(task);
}

void stop_scheme_task(Id, Sel, Id, Id) {
  // Nothing is left in flight: start_scheme_task answers before it returns.
}

// WKScriptMessageHandlerWithReply: the reply block is kept until the host answers.
void on_script_message(Id, Sel, Id, Id message, Block reply) {
  AutoreleasePool pool;
  Id frame = msg::frameInfo(message);
  BridgeSender sender{url_text(msg::URL(msg::request(frame))), msg::isMainFrame(frame) != kNo};
  Id body = msg::body(message);
  std::optional<std::string> text;
  if (is_string(body)) {
    text = utf8(body);
  }
  auto call = accept_bridge_message(sender, text);
  if (!call) {
    if (call.error() == kBridgeNotAllowed) {
      log::warn(log::kLib, "bridge call refused from {}", sender.page_url);
    }
    call_block(reply, static_cast<Id>(nullptr), ns_string(call.error()));
    return;
  }
  Block kept = copy_block(reply);
  g_view->on_call(call->command, std::move(call->args), [kept](const Result<Json>& result) {
    AutoreleasePool answer_pool;
    BridgeAnswer answer = bridge_answer(result);
    if (answer.ok) {
      call_block(kept, ns_string(answer.text), static_cast<Id>(nullptr));
    } else {
      call_block(kept, static_cast<Id>(nullptr), ns_string(answer.text));
    }
    release_block(kept);
  });
}

// WKNavigationDelegate: the app's own pages only.
void decide_navigation(Id, Sel, Id, Id action, Block decide) {
  AutoreleasePool pool;
  std::string url = url_text(msg::URL(msg::request(action)));
  bool allowed = is_allowed_navigation(url);
  if (!allowed) {
    log::warn(log::kLib, "navigation refused: {}", url);
  }
  call_block(decide, allowed ? WKNavigationActionPolicyAllow : WKNavigationActionPolicyCancel);
}

void content_process_ended(Id, Sel, Id web_view) {
  log::warn(log::kLib, "the web view's content process ended: reloading the page");
  msg::reload(web_view);
}

// WKUIDelegate: a page never opens a window of its own.
Id create_window(Id, Sel, Id, Id, Id, Id) {
  return nullptr;
}

Id new_object(Class cls) {
  return msg::init(msg::alloc(reinterpret_cast<Id>(cls)));  // NOLINT
}

}  // namespace

Id create_web_view(CGRect frame, std::span<const EmbeddedAsset> assets, CallHandler on_call) {
  AutoreleasePool pool;
  g_view = new ViewState{assets, std::move(on_call)};  // lives as long as the process

  Class scheme_class =
      make_class(cls::NSObject, "ORVYNSchemeHandler", {"WKURLSchemeHandler"}, [](Class c) {
        method::webView_startURLSchemeTask.add(c, start_scheme_task);
        method::webView_stopURLSchemeTask.add(c, stop_scheme_task);
      });
  Class bridge_class =
      make_class(cls::NSObject, "ORVYNBridge", {"WKScriptMessageHandlerWithReply"}, [](Class c) {
        method::userContentController_didReceiveScriptMessage_replyHandler.add(c,
                                                                               on_script_message);
      });
  Class delegate_class = make_class(
      cls::NSObject, "ORVYNWebViewDelegate", {"WKNavigationDelegate", "WKUIDelegate"}, [](Class c) {
        method::webView_decidePolicyForNavigationAction_decisionHandler.add(c, decide_navigation);
        method::webViewWebContentProcessDidTerminate.add(c, content_process_ended);
        method::webView_createWebViewWithConfiguration_forNavigationAction_windowFeatures.add(
            c, create_window);
      });

  Id config = msg::init(msg::alloc(cls::WKWebViewConfiguration));
  Id scheme_handler = new_object(scheme_class);
  msg::setURLSchemeHandler_forURLScheme(config, scheme_handler, ns_string(kAppScheme));
  msg::release(scheme_handler);  // the configuration keeps it

  Id content = msg::userContentController(config);
  Id script = msg::initWithSource_injectionTime_forMainFrameOnly(
      msg::alloc(cls::WKUserScript), ns_string(kBridgeScript),
      WKUserScriptInjectionTimeAtDocumentStart, kYes);
  msg::addUserScript(content, script);
  msg::release(script);
  Id bridge = new_object(bridge_class);
  msg::addScriptMessageHandlerWithReply_contentWorld_name(
      content, bridge, msg::pageWorld(cls::WKContentWorld), ns_string(kBridgeHandlerName));
  msg::release(bridge);  // the content controller keeps it
  msg::setJavaScriptCanOpenWindowsAutomatically(msg::preferences(config), kNo);

  Id view = msg::initWithFrame_configuration(msg::alloc(cls::WKWebView), frame, config);
  msg::release(config);
  // Delegates are not kept by the view: this one lives as long as the process.
  Id delegate = new_object(delegate_class);
  msg::setNavigationDelegate(view, delegate);
  msg::setUIDelegate(view, delegate);
  // The window's background shows until the page paints. The web view takes this key through
  // its _setDrawsBackground: (key-value coding looks for it); without it the key would throw.
  if (msg::respondsToSelector(view, selector("_setDrawsBackground:")) != kNo) {
    msg::setValue_forKey(view, msg::numberWithBool(cls::NSNumber, kNo),
                         ns_string("drawsBackground"));
  }
  msg::loadRequest(view, msg::requestWithURL(cls::NSURLRequest,
                                             msg::URLWithString(cls::NSURL, ns_string(kEntryUrl))));
  return view;
}

void release_web_memory(Id view) {
  AutoreleasePool pool;
  Id store = msg::websiteDataStore(msg::configuration(view));
  Id types = msg::setWithObject(cls::NSSet, WKWebsiteDataTypeMemoryCache);
  // Nothing waits for the removal; the handler must be there all the same.
  static GlobalBlock done{[](Block) {}};
  msg::removeDataOfTypes_modifiedSince_completionHandler(store, types,
                                                         msg::distantPast(cls::NSDate), done.get());
}

}  // namespace orvyn::shell::cocoa_shell
