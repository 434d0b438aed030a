// The program's extension of WebKit's web process (GTK): loaded by the web process from the
// "webext" resource folder beside the executable, it answers one message of the shell,
// "orvyn:release-memory", sent when the window has been hidden for a moment: WebKit's own
// memory-pressure handling runs as under critical pressure (its caches dropped, unused compiled
// code and the JavaScript heap collected, free memory handed back to the system), then a full
// garbage collection of the page's JavaScript heap.
//
// Both entry points are WebKit's and JavaScriptCore's own, exported by their libraries but not
// part of the web-extension interface, so they are looked up when the extension loads; a WebKit
// without them leaves the memory as it is and says so in the reply.
#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <webkit2/webkit-web-extension.h>

namespace {

constexpr const char* kReleaseMemory = "orvyn:release-memory";

// WTF::MemoryPressureHandler::singleton() and its releaseMemory(Critical, Synchronous): a member
// function takes the object first; both enumerations are one byte wide (enum class : bool).
using Singleton = void* (*)();
using ReleaseMemory = void (*)(void*, bool, bool);
using CollectGarbage = void (*)(JSContextRef);

struct Entries {
  Singleton singleton = nullptr;
  ReleaseMemory release = nullptr;
  CollectGarbage collect = nullptr;
};

Entries& entries() {
  static Entries e{
      reinterpret_cast<Singleton>(
          dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler9singletonEv")),
      reinterpret_cast<ReleaseMemory>(
          dlsym(RTLD_DEFAULT,
                "_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE")),
      reinterpret_cast<CollectGarbage>(
          dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging")),
  };
  return e;
}

// What was done, for the reply: "released", or what was missing.
const char* release_memory(WebKitWebPage* page) {
  const Entries& e = entries();
  if (e.singleton != nullptr && e.release != nullptr) {
    e.release(e.singleton(), /*critical=*/true, /*synchronous=*/true);
  }
  if (e.collect != nullptr) {
    // The page's global context: the calls that give it are deprecated, not gone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    JSGlobalContextRef context = webkit_frame_get_javascript_global_context(frame);
#pragma GCC diagnostic pop
    if (context != nullptr) {
      e.collect(context);
    }
  }
  if (e.release == nullptr || e.singleton == nullptr) {
    return "no memory-pressure handler in this WebKit";
  }
  return e.collect == nullptr ? "released; no garbage collection in this WebKit" : "released";
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kReleaseMemory) != 0) {
    return FALSE;  // not ours
  }
  const char* done = release_memory(page);
  webkit_user_message_send_reply(
      message, webkit_user_message_new(kReleaseMemory, g_variant_new_string(done)));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
