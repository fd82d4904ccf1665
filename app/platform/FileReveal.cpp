/*
 * Asks the desktop's file manager over the session bus to select a file, and opens the parent
 * folder when there is no bus or the call fails. The folder's address is worked out beforehand and
 * travels with the call on the heap, so the fallback has it when the reply comes. Whichever path
 * ends the request deletes it.
 */
#include "platform/FileReveal.h"

#include <gio/gio.h>

#include <string>

#include "base/Log.h"
#include "common/GObjectRef.h"

namespace korvalin {

namespace {

void openFolder(const std::string& folderURI) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(folderURI.c_str(), nullptr, &error)) {
        Logger().error("Downloads", std::string("Opening the downloads folder failed: ") + error->message);
        g_error_free(error);
    }
}

// Owns the address passed as data. An error of any kind, a timeout included, leads to the
// fallback.
void didShowItems(GObject* bus, GAsyncResult* result, gpointer data) {
    auto* folderURI = static_cast<std::string*>(data);
    GError* error = nullptr;
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error)) {
        g_variant_unref(reply);
    } else {
        g_error_free(error);
        openFolder(*folderURI);
    }
    delete folderURI;
}

}  // namespace

void showInFolder(const URL& fileURL) {
    auto file = GObjectRef<GFile>::adopt(g_file_new_for_uri(fileURL.absoluteString().c_str()));
    auto parent = GObjectRef<GFile>::adopt(g_file_get_parent(file.get()));
    // A file without a parent leaves the address empty.
    char* parentURI = parent ? g_file_get_uri(parent.get()) : nullptr;
    auto* folderURI = new std::string(parentURI ? parentURI : "");
    g_free(parentURI);

    auto bus = GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) {
        if (!folderURI->empty()) openFolder(*folderURI);
        delete folderURI;
        return;
    }
    const char* uris[] = {fileURL.absoluteString().c_str(), nullptr};
    // The ^as format copies the strings into the message, so the local array may end with this
    // function. After 5000 milliseconds without a reply the call fails and didShowItems opens the
    // folder instead.
    g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, didShowItems, folderURI);
}

}  // namespace korvalin
