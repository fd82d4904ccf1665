/*
 * Answers the migration's questions with blocking calls, since no main loop runs yet. Whether the
 * former program runs is asked of the session bus, and the request to quit goes to the program
 * itself. `wait` turns the default main context by hand between such checks.
 */
#include "shell/DesktopMigrationHost.h"

#include <gio/gio.h>

#include <string>

#include "common/ModalAlert.h"

namespace korvalin {

namespace {

constexpr int callTimeoutMs = 5000;

// "/io/vur/Browser" for "io.vur.Browser", as GApplication exports itself.
std::string objectPath(const std::string& applicationID) {
    // The leading slash makes the path absolute; D-Bus paths allow no dots, so each becomes a
    // slash.
    std::string path = "/" + applicationID;
    for (char& c : path)
        if (c == '.') c = '/';
    return path;
}

}  // namespace

// `adopt` takes over the reference the call returns; when the bus can't be reached the pointer is
// null, which the methods below check first.
DesktopMigrationHost::DesktopMigrationHost() : bus_(GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))) {}

DesktopMigrationHost::~DesktopMigrationHost() = default;

bool DesktopMigrationHost::formerIsRunning() {
    if (!bus_) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", RenameMigration::oldID), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs,
        nullptr, nullptr);
    // No reply, from a timeout or a bus error, counts as not running.
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

void DesktopMigrationHost::quitFormer() {
    if (!bus_) return;
    GVariantBuilder parameters;
    g_variant_builder_init(&parameters, G_VARIANT_TYPE("av"));
    GVariantBuilder platformData;
    g_variant_builder_init(&platformData, G_VARIANT_TYPE_VARDICT);
    GError* error = nullptr;
    // The "av" format ends its builder itself, while "@a{sv}" wants a finished value, hence the
    // explicit end for the second one. The call consumes the floating parameters, so only the
    // reply and the error are freed here.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_.get(), RenameMigration::oldID, objectPath(RenameMigration::oldID).c_str(), "org.freedesktop.Application",
        "ActivateAction", g_variant_new("(sav@a{sv})", "quit", &parameters, g_variant_builder_end(&platformData)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &error);
    if (reply) g_variant_unref(reply);
    if (error) {
        // The wait that follows finds out whether it quit anyway.
        Logger().error("RenameMigration", std::string("Asking VUR to quit failed: ") + error->message);
        g_error_free(error);
    }
}

void DesktopMigrationHost::wait(double seconds) {
    bool over = false;
    // The timer writes to a local variable, which is sound because the loop below leaves only
    // after it has fired, and it then removes itself. 0.2 seconds become 200 ms.
    g_timeout_add(static_cast<guint>(seconds * 1000), +[](gpointer data) {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
    }, &over);
    while (!over) g_main_context_iteration(nullptr, TRUE);
}

int DesktopMigrationHost::ask(const AlertText& alert) {
    return runModalAlert(alert);
}

}  // namespace korvalin
