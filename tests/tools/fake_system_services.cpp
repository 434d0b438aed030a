// Stand-ins for logind and NetworkManager on a private bus, for tests: owns
// org.freedesktop.login1 and org.freedesktop.NetworkManager, exports
// NetworkManager's State and PrimaryConnection, and sends their signals when
// told to on standard input, one command a line:
//   sleep | wake            logind's PrepareForSleep(true | false)
//   network STATE PATH      NetworkManager's State and PrimaryConnection become STATE and PATH:
//                           StateChanged(STATE) when the state changed, then PropertiesChanged
//                           with what changed
// Prints "ready" once both names are owned, "asked" whenever NetworkManager's State is read,
// "ok" once a command's signals have left (flushed) and "error <text>" for a command it does not
// know. Ends at the end of its input.
//   fake-system-services BUS-ADDRESS
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* kXml = R"(<node>
  <interface name="org.freedesktop.NetworkManager">
    <property name="State" type="u" access="read"/>
    <property name="PrimaryConnection" type="o" access="read"/>
    <signal name="StateChanged"><arg type="u"/></signal>
  </interface>
  <interface name="org.freedesktop.login1.Manager">
    <signal name="PrepareForSleep"><arg type="b"/></signal>
  </interface>
</node>)";

constexpr const char* kNm = "org.freedesktop.NetworkManager";
constexpr const char* kNmPath = "/org/freedesktop/NetworkManager";

GDBusConnection* g_bus = nullptr;
guint32 g_state = 70;
std::string g_primary = "/org/freedesktop/NetworkManager/ActiveConnection/1";
int g_owned = 0;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                 GError** error, gpointer) {
  if (g_strcmp0(property, "State") == 0) {
    say("asked");  // someone read the state: its subscriptions went in before the call
  }
  if (g_strcmp0(property, "State") == 0) {
    return g_variant_new_uint32(g_state);
  }
  if (g_strcmp0(property, "PrimaryConnection") == 0) {
    return g_variant_new_object_path(g_primary.c_str());
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

const GDBusInterfaceVTable kVtable = {nullptr, on_get, nullptr, {}};

void emit(const char* path, const char* iface, const char* member, GVariant* args) {
  GError* err = nullptr;
  if (!g_dbus_connection_emit_signal(g_bus, nullptr, path, iface, member, args, &err)) {
    say(std::string("error ") + err->message);
    g_clear_error(&err);
  }
}

void run_command(const std::string& line) {
  if (line == "sleep" || line == "wake") {
    emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
         g_variant_new("(b)", line == "sleep"));
  } else if (line.rfind("network ", 0) == 0) {
    char path[512] = {0};
    unsigned state = 0;
    // NOLINTNEXTLINE(cert-err34-c): a malformed line is answered with an error below
    if (std::sscanf(line.c_str(), "network %u %511s", &state, path) != 2 ||
        !g_variant_is_object_path(path)) {
      say("error bad network line: " + line);
      return;
    }
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    if (state != g_state) {
      g_state = state;
      emit(kNmPath, kNm, "StateChanged", g_variant_new("(u)", g_state));
      g_variant_builder_add(&changed, "{sv}", "State", g_variant_new_uint32(g_state));
    }
    if (g_primary != path) {
      g_primary = path;
      g_variant_builder_add(&changed, "{sv}", "PrimaryConnection",
                            g_variant_new_object_path(g_primary.c_str()));
    }
    emit(kNmPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
         g_variant_new("(sa{sv}as)", kNm, &changed, nullptr));
  } else {
    say("error unknown command: " + line);
    return;
  }
  g_dbus_connection_flush_sync(g_bus, nullptr, nullptr);
  say("ok");
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* text = nullptr;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    std::exit(0);
  }
  if (text != nullptr) {
    std::string line(text, length);
    g_free(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      line.pop_back();
    }
    if (!line.empty()) {
      run_command(line);
    }
  }
  return G_SOURCE_CONTINUE;
}

void on_owned(GDBusConnection*, const gchar*, gpointer) {
  if (++g_owned == 2) {
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, nullptr);
    say("ready");
  }
}

void on_lost(GDBusConnection*, const gchar* name, gpointer) {
  std::fprintf(stderr, "fake-system-services: cannot own %s\n", name);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fake-system-services BUS-ADDRESS\n");
    return 2;
  }
  GError* err = nullptr;
  g_bus = g_dbus_connection_new_for_address_sync(
      argv[1],
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  if (g_bus == nullptr) {
    std::fprintf(stderr, "fake-system-services: %s\n", err->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  g_dbus_connection_register_object(g_bus, kNmPath, info->interfaces[0], &kVtable, nullptr, nullptr,
                                    nullptr);
  for (const char* name : {"org.freedesktop.login1", kNm}) {
    g_bus_own_name_on_connection(g_bus, name, G_BUS_NAME_OWNER_FLAGS_NONE, on_owned, on_lost,
                                 nullptr, nullptr);
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
