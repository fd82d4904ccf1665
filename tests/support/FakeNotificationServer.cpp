/*
 * Answers desktop notification calls on the session bus from a thread of its own and records them
 * for the test. The serve method connects, registers the object and runs a main loop, in which
 * handle takes the method calls; the constructor waits for ready_ before the test goes on. The
 * test's thread reads bodies_, shown_ and closeCalls_ through getters that copy under mutex_, the
 * lock handle also holds to change them. Signals are sent after that lock is released.
 */
#include "support/FakeNotificationServer.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "gui/MainLoop.h"

namespace korvalin {

namespace {

constexpr const char* path = "/org/freedesktop/Notifications";
constexpr const char* interface = "org.freedesktop.Notifications";

}  // namespace

FakeNotificationServer::FakeNotificationServer(std::vector<std::string> capabilities)
    : capabilities_(std::move(capabilities)), thread_([this] { serve(); }) {
    // The destructor uses loop_, and the signal methods use bus_; serve sets both before ready_.
    guitest::runUntil([&] { return ready_.load(); });
}

FakeNotificationServer::~FakeNotificationServer() {
    // Ending the loop lets serve go on to close the connection and free its objects; the join
    // keeps this object alive until that is done.
    g_main_loop_quit(loop_);
    thread_.join();
}

std::vector<std::string> FakeNotificationServer::bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
}

std::vector<FakeNotificationServer::Shown> FakeNotificationServer::shown() {
    std::lock_guard lock(mutex_);
    return shown_;
}

int FakeNotificationServer::closeCalls() {
    std::lock_guard lock(mutex_);
    return closeCalls_;
}

void FakeNotificationServer::close(std::uint32_t id, std::uint32_t reason) {
    {
        std::lock_guard lock(mutex_);
        // An id that is not on show sends no signal, so closing twice reports one closure.
        if (!std::erase_if(shown_, [&](const Shown& each) { return each.id == id; })) return;
    }
    emitClosed(id, reason);
}

void FakeNotificationServer::invoke(std::uint32_t id, const std::string& key) {
    // The id and key are sent as given, without a look at shown_.
    g_dbus_connection_emit_signal(bus_, nullptr, path, interface, "ActionInvoked",
                                  g_variant_new("(us)", id, key.c_str()), nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

void FakeNotificationServer::emitClosed(std::uint32_t id, std::uint32_t reason) {
    g_dbus_connection_emit_signal(bus_, nullptr, path, interface, "NotificationClosed",
                                  g_variant_new("(uu)", id, reason), nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

void FakeNotificationServer::handle(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    const std::string_view name = method;
    if (name == "GetCapabilities") {
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
        for (const auto& capability : capabilities_) g_variant_builder_add(&names, "s", capability.c_str());
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &names));
    } else if (name == "CloseNotification") {
        std::uint32_t id = 0;
        g_variant_get(parameters, "(u)", &id);
        bool wasShown = false;
        {
            std::lock_guard lock(mutex_);
            ++closeCalls_;
            // The call is counted either way, but NotificationClosed follows only if something was
            // removed, and only after the reply.
            wasShown = std::erase_if(shown_, [&](const Shown& each) { return each.id == id; }) > 0;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (wasShown) emitClosed(id, closedByCall);
    } else {
        std::uint32_t replaces = 0;
        const char *summary = nullptr, *body = nullptr;
        GVariantIter* actions = nullptr;
        // The &s strings point into parameters rather than being copies, and the null arguments
        // skip the values not recorded here.
        g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", nullptr, &replaces, nullptr, &summary, &body, &actions,
                      nullptr, nullptr);
        Shown shown{0, summary, body, {}};
        for (const char* each = nullptr; g_variant_iter_next(actions, "&s", &each);) shown.actions.push_back(each);
        g_variant_iter_free(actions);
        {
            std::lock_guard lock(mutex_);
            // Bodies of replaced or closed notifications stay in this list, unlike in shown_.
            bodies_.push_back(body);
            auto replaced =
                std::find_if(shown_.begin(), shown_.end(), [&](const Shown& each) { return each.id == replaces; });
            // A replacement keeps its id and its place in shown_. With lastID_ at 4, a request to
            // replace 9 when 9 is not on show gets the new id 5, as does one that replaces 0.
            if (replaces != 0 && replaced != shown_.end()) {
                shown.id = replaces;
                *replaced = shown;
            } else {
                shown.id = ++lastID_;
                shown_.push_back(shown);
            }
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", shown.id));
    }
}

void FakeNotificationServer::serve() {
    GMainContext* context = g_main_context_new();
    // GDBus calls the handler in the context that is the thread's default at registration, so this
    // must come before the object is registered for handle to run on this thread.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A connection of its own, not the one GLib shares across the process, so closing it below
    // does not cut off other users of the bus.
    bus_ = g_dbus_connection_new_for_address_sync(address,
                                                  GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                  nullptr, nullptr, nullptr);
    g_free(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/><arg type='s'/>"
        "<arg type='as'/><arg type='a{sv}'/><arg type='i'/><arg type='u' direction='out'/></method>"
        "<method name='CloseNotification'><arg type='u'/></method>"
        "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
        "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable table = {
        [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
           GDBusMethodInvocation* invocation,
           gpointer data) { static_cast<FakeNotificationServer*>(data)->handle(method, parameters, invocation); },
        nullptr,
        nullptr,
        {}};
    g_dbus_connection_register_object(bus_, path, node->interfaces[0], &table, this, nullptr, nullptr);
    GVariant* owned =
        g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    // Set only once the object is registered and the name request has returned, so the constructor
    // does not let the test call too early.
    ready_ = true;
    g_main_loop_run(loop_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

}  // namespace korvalin
