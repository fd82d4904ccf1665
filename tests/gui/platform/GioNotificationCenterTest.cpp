#include <giomm.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "gui/MainLoop.h"
#include "platform/GioNotificationCenter.h"

namespace korvalin::guitest {
namespace {

TEST(GioNotificationCenter, ADelayedRequestWaitsOnItsTimerAndAnIdentifierHasOneRequest) {
    auto application = Gio::Application::create("io.korvalin.NotificationTest", Gio::Application::Flags::NON_UNIQUE);
    application->register_application();
    GioNotificationCenter center(*application);

    center.post({"later", "Later", "", {}, 0.05});
    center.post({"now", "Now", "First", {}, std::nullopt});
    center.post({"now", "Now", "Second", {}, std::nullopt});
    ASSERT_EQ(center.pending().size(), 1u);
    ASSERT_EQ(center.delivered().size(), 1u);
    EXPECT_EQ(center.delivered()[0].body, "Second");
    ASSERT_TRUE(runUntil([&] { return center.pending().empty(); }));
    EXPECT_EQ(center.request("later")->title, "Later");

    // Withdrawn before its time, a request is never shown.
    center.post({"never", "Never", "", {}, 0.05});
    center.withdraw({"never", "now"});
    EXPECT_TRUE(center.pending().empty());
    ASSERT_EQ(center.delivered().size(), 1u);
    g_usleep(100'000);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(center.delivered().size(), 1u);
}

TEST(GioNotificationCenter, ABodyIsEscapedOnlyForServersThatReadMarkup) {
    EXPECT_EQ(notificationBody("a.example\n<b>Hi</b> & bye", true), "a.example\n&lt;b&gt;Hi&lt;/b&gt; &amp; bye");
    EXPECT_EQ(notificationBody("<b>Hi</b>", false), "<b>Hi</b>");
}

// A freedesktop notification server on the test's session bus, on a thread
// and connection of its own (the program asks it synchronously), with the
// capabilities given; it keeps the bodies it is asked to show.
class FakeNotificationServer {
public:
    explicit FakeNotificationServer(std::vector<std::string> capabilities)
        : capabilities_(std::move(capabilities)), thread_([this] { serve(); }) {
        runUntil([&] { return ready_.load(); });
    }
    ~FakeNotificationServer() {
        g_main_loop_quit(loop_);
        thread_.join();
    }
    std::vector<std::string> bodies() {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

private:
    void serve() {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.Notifications'>"
            "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
            "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/><arg type='s'/>"
            "<arg type='as'/><arg type='a{sv}'/><arg type='i'/><arg type='u' direction='out'/></method>"
            "</interface></node>",
            nullptr);
        static const GDBusInterfaceVTable table = {
            [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
                auto self = static_cast<FakeNotificationServer*>(data);
                if (std::string_view(method) == "GetCapabilities") {
                    GVariantBuilder names;
                    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
                    for (const auto& name : self->capabilities_) g_variant_builder_add(&names, "s", name.c_str());
                    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &names));
                    return;
                }
                const char* body = nullptr;
                g_variant_get_child(parameters, 4, "&s", &body);
                {
                    std::lock_guard lock(self->mutex_);
                    self->bodies_.push_back(body);
                }
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
            },
            nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &table, this,
                                          nullptr, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (owned) g_variant_unref(owned);
        ready_ = true;
        g_main_loop_run(loop_);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_dbus_node_info_unref(node);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::vector<std::string> capabilities_;
    std::mutex mutex_;
    std::vector<std::string> bodies_;
    std::atomic<bool> ready_ = false;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

// The server says whether it reads markup; text is escaped only for one that does.
TEST(GioNotificationCenter, ABodyIsEscapedOnlyWhereTheServerSaysItReadsMarkup) {
    auto application = Gio::Application::create("io.korvalin.NotificationMarkupTest", Gio::Application::Flags::NON_UNIQUE);
    application->register_application();
    for (const auto& [capabilities, shown] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"body", "actions"}, "Mail <a@b.example> & more"},
             {{"body", "body-markup"}, "Mail &lt;a@b.example&gt; &amp; more"},
         }) {
        FakeNotificationServer server(capabilities);
        GioNotificationCenter center(*application);
        center.post({"mail", "Mail", "Mail <a@b.example> & more", {}, std::nullopt});
        ASSERT_TRUE(runUntil([&] { return !server.bodies().empty(); })) << capabilities.back();
        EXPECT_EQ(server.bodies().at(0), shown) << capabilities.back();
    }
}

}  // namespace
}  // namespace korvalin::guitest
