// The GTK 3 + WebKitGTK shell (Linux): the program's window, web view, event loop and single
// instance. run_shell is its entry (shell/shell.h).
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include "lib/log.h"
#include "lib/posix.h"
#include "lib/private_dir.h"
#include "shell/app_url.h"
#include "shell/exit_sequence.h"
#include "shell/facilities.h"
#include "shell/gtk/app_scheme.h"
#include "shell/gtk/bridge.h"
#include "shell/hidden_window.h"
#include "shell/shell.h"
#include "shell/single_instance.h"
#include "shell/window_decisions.h"

namespace orvyn::shell {
namespace {

constexpr const char* kAutomationFlag = "--automation";
// Whether this build accepts the flag at all (development builds driven by the tests only).
constexpr bool kAutomationBuild = ORVYN_AUTOMATION != 0;

class GtkMainWindow final : public Window {
 public:
  explicit GtkMainWindow(GtkWidget* window) : window_(window) {}
  void show() override {
    if (window_ != nullptr) {
      gtk_widget_show(window_);
    }
  }
  void hide() override {
    if (window_ != nullptr) {
      gtk_widget_hide(window_);
    }
  }
  void set_focus() override {
    if (window_ != nullptr) {
      gtk_window_present(GTK_WINDOW(window_));
    }
  }
  [[nodiscard]] bool is_visible() const override {
    return window_ != nullptr && gtk_widget_get_visible(window_);
  }
  void forget() { window_ = nullptr; }
  [[nodiscard]] GtkWidget* widget() const { return window_; }

 private:
  GtkWidget* window_;
};

class GtkShellApp final : public App {
 public:
  GtkShellApp(const ShellConfig& config, HostHooks hooks, std::vector<std::string> argv)
      : config_(config),
        hooks_(std::move(hooks)),
        argv_(std::move(argv)),
        paths_(Paths::from_process()),
        tools_(ToolPaths::system_defaults()),
        children_(sidecar_dir()),
        automation_(kAutomationBuild &&
                    std::find(argv_.begin(), argv_.end(), kAutomationFlag) != argv_.end()),
        exits_(hooks_.run_event) {}

  StateRegistry& states() override { return states_; }
  [[nodiscard]] const Paths& paths() const override { return paths_; }
  ProcessRunner& tools() override { return tools_; }
  ChildProcessFacility& children() override { return children_; }
  Clock& clock() override { return real_clock(); }
  BlockingPool& pool() override { return pool_; }
  Window* window(std::string_view label) override {
    return label == config_.window.label && main_ && main_->widget() != nullptr ? main_.get()
                                                                                : nullptr;
  }
  void request_exit(std::optional<int> code) override {
    run_on_main([this, code] { handle_exit_request(code); });
  }
  void run_on_main(std::function<void()> fn) override {
    auto* job = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }

  [[noreturn]] void run();

 private:
  std::filesystem::path sidecar_dir() const {
    auto exe = paths_.executable();
    return exe ? exe->parent_path() : std::filesystem::path();
  }
  void guard_single_instance();
  void build_window();
  void on_launch_connection();
  void handle_exit_request(std::optional<int> code);
  void on_automation_started(WebKitAutomationSession* session);
  void on_window_hidden();
  void on_window_shown();
  void schedule_hidden_care();
  void release_web_memory();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer);

  const ShellConfig& config_;
  HiddenWindowCare hidden_care_;
  guint hidden_care_timer_ = 0;
  HostHooks hooks_;
  std::vector<std::string> argv_;
  StateRegistry states_;
  Paths paths_;
  PosixProcessRunner tools_;
  PosixChildProcesses children_;
  BlockingPool pool_;
  Dispatcher commands_;
  Dispatcher facilities_;
  std::unique_ptr<GtkMainWindow> main_;
  WebKitWebView* view_ = nullptr;
  std::optional<SingleInstance> instance_;
  bool automation_;
  ExitSequence exits_;
};

void GtkShellApp::guard_single_instance() {
  // Under automation the driver starts its own copy: it must not reach a running one.
  if (automation_) {
    return;
  }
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
    g_unix_fd_add(
        si.listen_fd(), G_IO_IN,
        [](gint, GIOCondition, gpointer self) -> gboolean {
          static_cast<GtkShellApp*>(self)->on_launch_connection();
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  instance_.emplace(std::move(si));
}

void GtkShellApp::on_launch_connection() {
  accept_second_launch(instance_->listen_fd(), pool_, [this] {
    run_on_main([this] {
      if (hooks_.second_launch) {
        hooks_.second_launch(*this);
      }
    });
  });
}

gboolean GtkShellApp::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* app = static_cast<GtkShellApp*>(self);
  if (!app->main_) {
    return FALSE;
  }
  return window_may_close(*app, *app->main_, app->exits_, app->hooks_.close_requested) ? FALSE
                                                                                       : TRUE;
}

gboolean GtkShellApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return FALSE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // The view shows the app's own files only; new windows are never opened.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
      is_allowed_navigation(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    log::warn(log::kLib, "navigation refused: {}", uri != nullptr ? uri : "");
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void GtkShellApp::on_automation_started(WebKitAutomationSession* session) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, config_.product_name.c_str());
  unsigned major = 0;
  unsigned minor = 0;
  unsigned micro = 0;
  // NOLINTNEXTLINE(cert-err34-c): a version text that does not parse reports 0.0.0
  (void)std::sscanf(config_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major),
                                      static_cast<guint64>(minor), static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     return static_cast<GtkShellApp*>(self)->view_;
                   }),
                   this);
  // When the driver is done the session goes away: end, or the app would be left orphaned.
  g_object_weak_ref(
      G_OBJECT(session),
      [](gpointer self, GObject*) {
        g_timeout_add(
            200,
            [](gpointer s) -> gboolean {
              static_cast<GtkShellApp*>(s)->request_exit(0);
              return G_SOURCE_REMOVE;
            },
            self);
      },
      this);
}

void GtkShellApp::build_window() {
  const WindowConfig& wc = config_.window;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), wc.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), wc.width, wc.height);
  GdkGeometry hints{};
  hints.min_width = wc.min_width;
  hints.min_height = wc.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_window_set_decorated(GTK_WINDOW(window), TRUE);

  char css[128];
  std::snprintf(css, sizeof css, "window { background-color: #%06X; }",
                wc.background_rgb & 0xFFFFFFU);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);

  if (!config_.icon_png.empty()) {
    GInputStream* in = g_memory_input_stream_new_from_data(
        config_.icon_png.data(), static_cast<gssize>(config_.icon_png.size()), nullptr);
    GdkPixbuf* icon = gdk_pixbuf_new_from_stream(in, nullptr, nullptr);
    g_object_unref(in);
    if (icon != nullptr) {
      gtk_window_set_default_icon(icon);
      gtk_window_set_icon(GTK_WINDOW(window), icon);
      g_object_unref(icon);
    }
  }

  // Web context: data and caches in the app's own folders (private, made so before WebKit
  // creates anything in them), a cache model for one small page.
  std::string data_dir;
  std::string cache_dir;
  if (auto d = paths_.app_data_dir()) {
    if (auto made = ensure_private_dir(*d); !made) {
      log::warn(log::kLib, "data folder {}: {}", d->string(), made.error());
    }
    data_dir = (*d / "webview").string();
  }
  if (const char* cache = g_get_user_cache_dir()) {
    std::filesystem::path root = std::filesystem::path(cache) / config_.identifier;
    if (auto made = ensure_private_dir(root); !made) {
      log::warn(log::kLib, "cache folder {}: {}", root.string(), made.error());
    }
    cache_dir = (root / "webview").string();
  }
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(), "base-cache-directory",
      cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_spell_checking_enabled(context, FALSE);
  // The program's web-process extension (web_extension.cpp), beside the executable.
  if (auto resources = paths_.resource_dir()) {
    const auto extensions = *resources / "webext";
    if (std::filesystem::is_directory(extensions)) {
      webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
    } else {
      log::warn(log::kLib, "no web view extension in {}: its memory stays as it is while hidden",
                extensions.string());
    }
  }
  gtk::register_app_scheme(context, config_.assets);
  if (automation_) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* s, gpointer self) {
                       static_cast<GtkShellApp*>(self)->on_automation_started(s);
                     }),
                     this);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, "user-content-manager",
      ucm, "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(ucm);
  g_object_unref(context);

  gtk::install_bridge(view_, ucm, [this](const std::string& command, Json args, Responder reply) {
    route_call(*this, commands_, facilities_, command, std::move(args), std::move(reply));
  });
  GdkRGBA bg{((wc.background_rgb >> 16) & 0xFF) / 255.0, ((wc.background_rgb >> 8) & 0xFF) / 255.0,
             (wc.background_rgb & 0xFF) / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &bg);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean {
                     return TRUE;  // no browser menu (reload, inspect) in the app
                   }),
                   nullptr);
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     auto* app = static_cast<GtkShellApp*>(self);
                     if (!app->automation_) {
                       return;  // a page cannot close the app's window
                     }
                     // The driver closed the window: destroy it now, end shortly after.
                     if (app->main_ && app->main_->widget() != nullptr) {
                       GtkWidget* w = app->main_->widget();
                       app->main_->forget();
                       gtk_widget_destroy(w);
                     }
                     g_timeout_add(
                         3000,
                         [](gpointer s) -> gboolean {
                           static_cast<GtkShellApp*>(s)->request_exit(0);
                           return G_SOURCE_REMOVE;
                         },
                         app);
                   }),
                   this);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window, "hide", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<GtkShellApp*>(self)->on_window_hidden();
                   }),
                   this);
  g_signal_connect(window, "show", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<GtkShellApp*>(self)->on_window_shown();
                   }),
                   this);
  main_ = std::make_unique<GtkMainWindow>(window);
  webkit_web_view_load_uri(view_, kEntryUrl);
  gtk_widget_show_all(window);
}

void GtkShellApp::on_window_hidden() {
  hidden_care_.hidden(std::chrono::steady_clock::now());
  schedule_hidden_care();
}

void GtkShellApp::on_window_shown() {
  hidden_care_.shown();
  schedule_hidden_care();
}

void GtkShellApp::schedule_hidden_care() {
  if (hidden_care_timer_ != 0) {
    g_source_remove(hidden_care_timer_);
    hidden_care_timer_ = 0;
  }
  auto wait = hidden_care_.until_next(std::chrono::steady_clock::now());
  if (!wait) {
    return;
  }
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wait).count();
  hidden_care_timer_ = g_timeout_add(
      static_cast<guint>(ms),
      [](gpointer p) -> gboolean {
        auto* self = static_cast<GtkShellApp*>(p);
        self->hidden_care_timer_ = 0;
        if (self->hidden_care_.release_due(std::chrono::steady_clock::now())) {
          self->release_web_memory();
        }
        self->schedule_hidden_care();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShellApp::release_web_memory() {
  if (view_ == nullptr) {
    return;
  }
  webkit_web_view_send_message_to_page(
      view_, webkit_user_message_new("orvyn:release-memory", nullptr), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        WebKitUserMessage* reply =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (reply == nullptr) {
          log::warn(log::kLib, "release web view memory: {}",
                    error != nullptr ? error->message : "no answer");
          g_clear_error(&error);
          return;
        }
        GVariant* done = webkit_user_message_get_parameters(reply);
        const char* text = done != nullptr ? g_variant_get_string(done, nullptr) : "";
        if (g_strcmp0(text, "released") != 0) {
          log::warn(log::kLib, "release web view memory: {}", text);
        }
        g_object_unref(reply);
      },
      nullptr);
}

void GtkShellApp::handle_exit_request(std::optional<int> code) {
  if (exits_.request(*this, code)) {
    gtk_main_quit();
  }
}

void GtkShellApp::run() {
  // 1. Single instance: a later launch ends here, before touching the display.
  guard_single_instance();
  // 2. Facilities, in order: opener, child processes (built in), key-value store, logging.
  states_.manage<OpenerFacility>(OpenerFacility{std::make_unique<ToolUrlOpener>()});
  states_.manage<StoreFacility>(make_system_secret_store(credential_application(config_)));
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
  // 6. The application and its main window.
  g_set_prgname(config_.identifier.c_str());
  g_set_application_name(config_.window.title.c_str());
  int argc = 0;
  if (!gtk_init_check(&argc, nullptr)) {
    std::fprintf(stderr, "failed to build the application: cannot open display\n");
    std::abort();
  }
  build_window();
  // SIGTERM, SIGINT and SIGHUP are exit requests with code 0, so that the exit clean-up runs.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        sig,
        [](gpointer self) -> gboolean {
          static_cast<GtkShellApp*>(self)->request_exit(0);
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  // The setup hook runs once the loop is ready.
  run_on_main([this] {
    if (!hooks_.setup) {
      return;
    }
    if (auto s = hooks_.setup(*this); !s) {
      std::fprintf(stderr, "Failed to setup app: %s\n", s.error().c_str());
      log::error(log::kLib, "Failed to setup app: {}", s.error());
      std::fflush(stdout);
      _exit(101);
    }
  });
  // 7. The event loop owns the main thread from here on.
  gtk_main();
  std::fflush(stdout);
  instance_.reset();
  _exit(exits_.exit_code());
}

}  // namespace

void run_shell(const ShellConfig& config, HostHooks hooks, std::vector<std::string> argv) {
  // The app object lives until the process ends.
  auto* app = new GtkShellApp(config, std::move(hooks), std::move(argv));
  app->run();
}

}  // namespace orvyn::shell
