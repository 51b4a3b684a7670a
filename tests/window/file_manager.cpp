// A file manager as the desktop offers one on the session bus
// (org.freedesktop.FileManager1): it notes each ShowItems call's URIs, one
// a line, in a log file, answers, and after the first call gives up its name
// and ends, so a later call finds no file manager.
// Usage: orbisle-test-file-manager <log file>; prints "ready" once it owns
// the name.

#include <gio/gio.h>

#include <cstdio>

namespace {

constexpr const char* interface_xml = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
</node>)";

const char* log_path = nullptr;
GMainLoop* loop = nullptr;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer)
{
    if (g_strcmp0(method, "ShowItems") != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
        return;
    }
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    if (FILE* log = std::fopen(log_path, "a")) {
        const gchar* uri = nullptr;
        while (g_variant_iter_loop(uris, "&s", &uri))
            std::fprintf(log, "%s\n", uri);
        std::fclose(log);
    }
    g_variant_iter_free(uris);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    g_main_loop_quit(loop);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <log file>\n", argv[0]);
        return 2;
    }
    log_path = argv[1];
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, nullptr,
                                      nullptr, &error);
    loop = g_main_loop_new(nullptr, FALSE);
    g_bus_own_name_on_connection(
        bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer) {
            std::printf("ready\n");
            std::fflush(stdout);
        },
        [](GDBusConnection*, const gchar*, gpointer) {
            std::fprintf(stderr, "cannot own org.freedesktop.FileManager1\n");
            g_main_loop_quit(loop);
        },
        nullptr, nullptr);
    g_main_loop_run(loop);
    // The answer goes out before the name is given up.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    g_object_unref(bus);
    return 0;
}
