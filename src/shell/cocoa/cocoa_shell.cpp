// The Cocoa shell (macOS): NSApplication with the default main menu, the main window holding
// the web view, the Dock's reopen and quit, log-out and shut-down, the single instance, the
// signals, the web view's memory while the window is hidden, and the system's sleep, wake and
// network changes (system_listener.h). run_shell is its entry (shell/shell.h). What it decides
// lives in display-free code (exit_sequence.h, window_decisions.h, app_menu.h, hidden_window.h);
// this file carries the answers out.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "lib/log.h"
#include "lib/posix.h"
#include "shell/app_menu.h"
#include "shell/cocoa/main_menu.h"
#include "shell/cocoa/messages.h"
#include "shell/cocoa/system_listener.h"
#include "shell/cocoa/web_view.h"
#include "shell/exit_sequence.h"
#include "shell/facilities.h"
#include "shell/hidden_window.h"
#include "shell/shell.h"
#include "shell/single_instance.h"
#include "shell/window_decisions.h"

namespace orvyn::shell {
namespace {

using namespace orvyn::cocoa;  // NOLINT(google-build-using-namespace)

Id application() {
  return msg::sharedApplication(cls::NSApplication);
}

class CocoaWindow final : public Window {
 public:
  /// on_screen_changed hears the window put on screen (true) or taken off it (false).
  CocoaWindow(Id window, std::function<void(bool)> on_screen_changed)
      : window_(window), on_screen_changed_(std::move(on_screen_changed)) {}
  void show() override {
    ShowSteps steps = steps_to_show(snapshot());
    if (steps.unhide_app) {
      msg::unhide(application(), nullptr);
    }
    if (steps.order_front) {
      msg::makeKeyAndOrderFront(window_, nullptr);
      on_screen_changed_(true);
    }
  }
  void hide() override {
    msg::orderOut(window_, nullptr);
    on_screen_changed_(false);
  }
  void set_focus() override {
    msg::activateIgnoringOtherApps(application(), kYes);
    if (is_visible()) {
      msg::makeKeyWindow(window_);
    }
  }
  [[nodiscard]] bool is_visible() const override { return msg::isVisible(window_) != kNo; }
  [[nodiscard]] WindowSnapshot snapshot() const {
    return {msg::isHidden(application()) != kNo, is_visible(), msg::isMiniaturized(window_) != kNo};
  }

 private:
  Id window_;
  std::function<void(bool)> on_screen_changed_;
};

class CocoaShellApp;
CocoaShellApp* g_app = nullptr;  // one application per process, alive until it ends

class CocoaShellApp final : public App {
 public:
  CocoaShellApp(const ShellConfig& config, HostHooks hooks, std::vector<std::string> argv)
      : config_(config),
        hooks_(std::move(hooks)),
        argv_(std::move(argv)),
        paths_(Paths::from_process()),
        tools_(ToolPaths::system_defaults()),
        children_(sidecar_dir()),
        exits_(hooks_.run_event) {}

  StateRegistry& states() override { return states_; }
  [[nodiscard]] const Paths& paths() const override { return paths_; }
  ProcessRunner& tools() override { return tools_; }
  ChildProcessFacility& children() override { return children_; }
  Clock& clock() override { return real_clock(); }
  BlockingPool& pool() override { return pool_; }
  Window* window(std::string_view label) override {
    return label == config_.window.label ? main_.get() : nullptr;
  }
  void request_exit(std::optional<int> code) override {
    run_on_main([this, code] { handle_exit_request(code); });
  }
  void run_on_main(std::function<void()> fn) override {
    auto* job = new std::function<void()>(std::move(fn));
    dispatch_async_f(main_queue(), job, [](void* p) {
      std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(p));
      AutoreleasePool pool;
      (*owned)();
    });
  }

  [[noreturn]] void run();

  // The application delegate's answers.
  void did_finish_launching();
  NSUInteger should_terminate();
  bool should_handle_reopen();
  bool window_should_close();

 private:
  std::filesystem::path sidecar_dir() const {
    auto exe = paths_.executable();
    return exe ? exe->parent_path() : std::filesystem::path();
  }
  void guard_single_instance();
  void on_launch_connection();
  void watch_signals();
  void build_window();
  void handle_exit_request(std::optional<int> code);
  void finish_system_termination();
  void before_exit();
  void window_on_screen(bool on_screen);
  void schedule_hidden_care();
  void hidden_care_due();

  const ShellConfig& config_;
  HostHooks hooks_;
  std::vector<std::string> argv_;
  StateRegistry states_;
  Paths paths_;
  PosixProcessRunner tools_;
  PosixChildProcesses children_;
  BlockingPool pool_;
  Dispatcher commands_;
  Dispatcher facilities_;
  std::unique_ptr<CocoaWindow> main_;
  Id view_ = nullptr;  // the main window's web view (the window keeps it)
  std::optional<SingleInstance> instance_;
  ExitSequence exits_;
  HiddenWindowCare hidden_care_;
  // The memory ask scheduled last: an ask scheduled before it finds another number and does
  // nothing (a dispatch_after cannot be taken back).
  std::uint64_t hidden_care_ask_ = 0;
};

// The delegate methods reach the one application object.
void app_did_finish_launching(Id, Sel, Id) {
  g_app->did_finish_launching();
}
NSUInteger app_should_terminate(Id, Sel, Id) {
  return g_app->should_terminate();
}
Bool app_should_handle_reopen(Id, Sel, Id, Bool) {
  return g_app->should_handle_reopen() ? kYes : kNo;
}
Bool app_should_terminate_after_last_window_closed(Id, Sel, Id) {
  return kTerminateAfterLastWindowClosed ? kYes : kNo;
}
Bool on_window_should_close(Id, Sel, Id) {
  return g_app->window_should_close() ? kYes : kNo;
}

void CocoaShellApp::guard_single_instance() {
  auto dir = single_instance_dir(config_.identifier);
  if (!dir) {
    log::warn(log::kLib, "single instance: {}", dir.error());
    return;
  }
  char cwd[4096];
  LaunchRequest request{argv_, getcwd(cwd, sizeof cwd) != nullptr ? cwd : ""};
  SingleInstance si = SingleInstance::acquire(*dir, config_.identifier, request);
  if (si.role() == SingleInstance::Role::Forwarded) {
    std::fflush(stdout);
    _exit(0);
  }
  if (si.role() == SingleInstance::Role::Primary && si.listen_fd() >= 0) {
    dispatch_source_s* source = dispatch_source_create(
        &_dispatch_source_type_read, static_cast<std::uintptr_t>(si.listen_fd()), 0, main_queue());
    dispatch_set_context(source, this);
    dispatch_source_set_event_handler_f(
        source, [](void* self) { static_cast<CocoaShellApp*>(self)->on_launch_connection(); });
    dispatch_resume(source);
  }
  instance_.emplace(std::move(si));
}

void CocoaShellApp::on_launch_connection() {
  if (!instance_) {
    return;  // on the way out
  }
  accept_second_launch(instance_->listen_fd(), pool_, [this] {
    run_on_main([this] {
      if (hooks_.second_launch) {
        hooks_.second_launch(*this);
      }
    });
  });
}

// SIGTERM, SIGINT and SIGHUP are exit requests with code 0, so that the exit clean-up runs. The
// signals are ignored and watched from the main queue instead (programs the host starts get
// the default dispositions back).
void CocoaShellApp::watch_signals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    ::signal(sig, SIG_IGN);
    dispatch_source_s* source = dispatch_source_create(
        &_dispatch_source_type_signal, static_cast<std::uintptr_t>(sig), 0, main_queue());
    dispatch_set_context(source, this);
    dispatch_source_set_event_handler_f(
        source, [](void* self) { static_cast<CocoaShellApp*>(self)->request_exit(0); });
    dispatch_resume(source);
  }
}

void CocoaShellApp::build_window() {
  const WindowConfig& wc = config_.window;
  Class delegate_class =
      make_class(cls::NSObject, "ORVYNWindowDelegate", {"NSWindowDelegate"},
                 [](Class c) { method::windowShouldClose.add(c, on_window_should_close); });
  // One window, no tabs (and no tab items in the Window menu).
  msg::setAllowsAutomaticWindowTabbing(cls::NSWindow, kNo);
  CGRect frame{{0, 0}, {static_cast<CGFloat>(wc.width), static_cast<CGFloat>(wc.height)}};
  Id window = msg::initWithContentRect_styleMask_backing_defer(
      msg::alloc(cls::NSWindow), frame,
      NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable |
          NSWindowStyleMaskResizable,
      NSBackingStoreBuffered, kNo);
  msg::setReleasedWhenClosed(window, kNo);
  msg::setTitle(window, ns_string(wc.title));
  msg::setContentMinSize(
      window, CGSize{static_cast<CGFloat>(wc.min_width), static_cast<CGFloat>(wc.min_height)});
  auto channel = [&](int shift) {
    return static_cast<CGFloat>((wc.background_rgb >> shift) & 0xFF) / 255.0;
  };
  msg::setBackgroundColor(window, msg::colorWithSRGBRed_green_blue_alpha(
                                      cls::NSColor, channel(16), channel(8), channel(0), 1.0));
  // The delegate is not kept by the window: it lives as long as the process.
  msg::setDelegate(window, msg::init(msg::alloc(reinterpret_cast<Id>(delegate_class))));  // NOLINT

  Id view = cocoa_shell::create_web_view(
      frame, config_.assets, [this](const std::string& command, Json args, Responder reply) {
        route_call(*this, commands_, facilities_, command, std::move(args), std::move(reply));
      });
  msg::setContentView(window, view);
  msg::release(view);  // the window keeps it
  view_ = view;
  msg::center(window);
  main_ = std::make_unique<CocoaWindow>(window,
                                        [this](bool on_screen) { window_on_screen(on_screen); });
}

// The close button (through the host's close handler) and a start at login hide the window; the
// tray, the Dock and a second launch show it.
void CocoaShellApp::window_on_screen(bool on_screen) {
  if (on_screen) {
    hidden_care_.shown();
  } else {
    hidden_care_.hidden(std::chrono::steady_clock::now());
  }
  schedule_hidden_care();
}

void CocoaShellApp::schedule_hidden_care() {
  const std::uint64_t ask = ++hidden_care_ask_;
  auto wait = hidden_care_.until_next(std::chrono::steady_clock::now());
  if (!wait) {
    return;
  }
  struct Ask {
    CocoaShellApp* app;
    std::uint64_t number;
  };
  on_main_after(std::chrono::ceil<std::chrono::nanoseconds>(*wait), new Ask{this, ask},
                [](void* p) {
                  std::unique_ptr<Ask> ask(static_cast<Ask*>(p));
                  if (ask->number == ask->app->hidden_care_ask_) {
                    ask->app->hidden_care_due();
                  }
                });
}

void CocoaShellApp::hidden_care_due() {
  AutoreleasePool pool;
  const bool on_screen = main_ && main_->is_visible();
  if (hidden_care_.release_due(std::chrono::steady_clock::now(), on_screen)) {
    cocoa_shell::release_web_memory(view_);
  }
  schedule_hidden_care();
}

void CocoaShellApp::did_finish_launching() {
  // Visible at creation (the setup hook may hide it again before anything is drawn). Not
  // activated: a start at login must not take the focus; Finder and the Dock activate the
  // application themselves.
  main_->show();
  if (hooks_.setup) {
    if (auto s = hooks_.setup(*this); !s) {
      std::fprintf(stderr, "Failed to setup app: %s\n", s.error().c_str());
      log::error(log::kLib, "Failed to setup app: {}", s.error());
      std::fflush(stdout);
      _exit(101);
    }
  }
  // On macOS the shell is the source of sleep, wake and network changes (the host's own start of
  // system events has none here): from now on, once the host's state is in place.
  cocoa_shell::listen_for_system_events(*this);
}

void CocoaShellApp::handle_exit_request(std::optional<int> code) {
  if (!exits_.request(*this, code)) {
    return;
  }
  before_exit();
  if (exits_.exit_code() != 0) {
    _exit(exits_.exit_code());  // AppKit's own way out always ends with status 0
  }
  // applicationShouldTerminate: now answers at once: the clean-up has run.
  msg::terminate(application(), nullptr);
}

NSUInteger CocoaShellApp::should_terminate() {
  ExitSequence::SystemAnswer answer = exits_.system_request();
  if (answer.start_cleanup) {
    // The clean-up runs from the main queue, which the application serves while it waits for
    // the reply; the system (a log-out, say) waits for it instead of being refused.
    dispatch_async_f(main_queue(), this, [](void* self) {
      static_cast<CocoaShellApp*>(self)->finish_system_termination();
    });
  }
  return answer.reply == TerminateReply::Now ? NSTerminateNow : NSTerminateLater;
}

void CocoaShellApp::finish_system_termination() {
  exits_.finish_system_request(*this);
  before_exit();
  msg::replyToApplicationShouldTerminate(application(), kYes);
}

void CocoaShellApp::before_exit() {
  std::fflush(stdout);
  instance_.reset();  // later launches start on their own from now on
}

bool CocoaShellApp::should_handle_reopen() {
  std::optional<WindowSnapshot> snapshot;
  if (main_) {
    snapshot = main_->snapshot();
  }
  ReopenAnswer answer = answer_reopen(snapshot ? &*snapshot : nullptr);
  if (answer.show_main && hooks_.second_launch) {
    hooks_.second_launch(*this);
  }
  return answer.reply;
}

bool CocoaShellApp::window_should_close() {
  if (!main_) {
    return true;
  }
  return window_may_close(*this, *main_, exits_, hooks_.close_requested);
}

void CocoaShellApp::run() {
  AutoreleasePool pool;
  // 1. Single instance: a later launch ends here, before it shows anything.
  guard_single_instance();
  // 2. Facilities, in order: opener, child processes (built in), key-value store, logging.
  states_.manage<OpenerFacility>(OpenerFacility{std::make_unique<ToolUrlOpener>()});
  states_.manage<StoreFacility>(make_system_secret_store(config_.identifier));
  if (auto logs = paths_.app_log_dir()) {
    log::configure({.to_stdout = true, .file = *logs / (config_.product_name + ".log")});
  }
  install_facilities(facilities_);
  // 3-4. Host state, commands.
  if (hooks_.register_state) {
    hooks_.register_state(*this);
  }
  if (hooks_.install_commands) {
    hooks_.install_commands(commands_);
  }
  // 6. The application, its menus and its main window.
  for (const ClassRef* c : {&cls::NSApplication, &cls::WKWebView, &cls::WKContentWorld}) {
    if (c->get() == nullptr) {
      std::fprintf(stderr, "failed to build the application: the system has no %s\n", c->name());
      std::abort();
    }
  }
  Id app = application();
  msg::setActivationPolicy(app, NSApplicationActivationPolicyRegular);
  Class delegate_class =
      make_class(cls::NSObject, "ORVYNAppDelegate", {"NSApplicationDelegate"}, [](Class c) {
        method::applicationDidFinishLaunching.add(c, app_did_finish_launching);
        method::applicationShouldTerminate.add(c, app_should_terminate);
        method::applicationShouldHandleReopen_hasVisibleWindows.add(c, app_should_handle_reopen);
        method::applicationShouldTerminateAfterLastWindowClosed.add(
            c, app_should_terminate_after_last_window_closed);
      });
  // The application does not keep its delegate: this one lives as long as the process.
  msg::setDelegate(app, msg::init(msg::alloc(reinterpret_cast<Id>(delegate_class))));  // NOLINT
  cocoa_shell::install_main_menu(app, default_main_menu(config_.product_name));
  build_window();
  watch_signals();
  // 7. The event loop owns the main thread from here on; the setup hook runs once it is ready
  // (applicationDidFinishLaunching:). The process ends through terminate: or _exit.
  msg::run(app);
  before_exit();
  _exit(exits_.exit_code());
}

}  // namespace

void run_shell(const ShellConfig& config, HostHooks hooks, std::vector<std::string> argv) {
  // The app object lives until the process ends.
  g_app = new CocoaShellApp(config, std::move(hooks), std::move(argv));
  g_app->run();
}

}  // namespace orvyn::shell
