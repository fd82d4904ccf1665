/*
 * Posts notifications and keeps two lists: requests waiting on a timer and requests already handed
 * over. post first drops any request with the same identifier, then sends at once or starts a
 * main-loop timer that later moves the entry to the second list through send. The first send
 * probes the session bus through findServer, and the outcome fixes the route for the rest of the
 * run: a freedesktop server driven directly, or the application's own notifications. A close the
 * server reports goes through closed, which withdraws the request and so clears it from the lists.
 */
#include "platform/GioNotificationCenter.h"

#include "common/GObjectRef.h"

#include <giomm.h>
#include <glibmm/main.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string_view>

namespace korvalin {

namespace {

// The longest wait one main-loop timer can hold, in milliseconds.
constexpr double longestWait = std::numeric_limits<unsigned>::max() - 1.0;

}  // namespace

std::string notificationBody(const std::string& text, bool serverReadsMarkup) {
    if (!serverReadsMarkup) return text;
    char* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
    std::string result = escaped;
    g_free(escaped);
    return result;
}

GioNotificationCenter::GioNotificationCenter(Gio::Application& application) : application_(application) {}

GioNotificationCenter::~GioNotificationCenter() {
    // The timer callbacks hold `this`, and destroying a sigc::connection does not disconnect it,
    // so each one must be cut here.
    for (Waiting& waiting : pending_) waiting.timer.disconnect();
}

void GioNotificationCenter::post(const NotificationRequest& request) {
    // Has to come before the new request is listed, or it would remove that one as well.
    forget(request.identifier);
    if (!request.delay) return send(request);
    // Rounded up so that a timer does not fire early, and clamped because converting a double
    // outside the range of unsigned is undefined: 0.0004 s waits 1 ms, and -2 s waits 0 ms.
    const double milliseconds = std::clamp(std::ceil(*request.delay * 1000), 0.0, longestWait);
    const std::string identifier = request.identifier;
    Waiting waiting{request, {}};
    // The callback finds its entry by identifier, since positions in pending_ shift as others are
    // erased. Returning false ends the timer, which makes it fire once.
    waiting.timer = Glib::signal_timeout().connect(
        [this, identifier] {
            auto found = std::find_if(pending_.begin(), pending_.end(),
                                      [&](const Waiting& each) { return each.request.identifier == identifier; });
            if (found == pending_.end()) return false;
            // Moved out before the erase destroys the entry, and erased before sending, so the
            // request is not listed as pending and delivered at once.
            NotificationRequest due = std::move(found->request);
            pending_.erase(found);
            send(due);
            return false;
        },
        static_cast<unsigned>(milliseconds));
    pending_.push_back(std::move(waiting));
}

void GioNotificationCenter::send(const NotificationRequest& request) {
    // Must run first: it sets both server_ and the markup flag that the lines below depend on.
    findServer();
    delivered_.push_back(request);
    if (server_) {
        server_->show(request, notificationBody(request.body, serverReadsBodyMarkup_));
        return;
    }
    auto notification = Gio::Notification::create(request.title);
    // The markup flag is set only where server_ is also created, so on this route the body goes
    // out unescaped.
    if (!request.body.empty()) notification->set_body(notificationBody(request.body, serverReadsBodyMarkup_));
    notification->set_default_action_variant(std::string("app.") + clickAction,
                                             Glib::Variant<Glib::ustring>::create(request.identifier));
    for (std::size_t index = 0; index < request.buttons.size(); ++index)
        notification->add_button_variant(
            request.buttons[index], std::string("app.") + buttonAction,
            Glib::Variant<std::tuple<Glib::ustring, int>>::create({request.identifier, static_cast<int>(index)}));
    // The identifier doubles as the notification's id, which lets the desktop replace an earlier
    // one and lets withdraw name it later.
    application_.send_notification(request.identifier, notification);
}

void GioNotificationCenter::withdraw(const std::vector<std::string>& identifiers) {
    for (const std::string& identifier : identifiers) {
        forget(identifier);
        // server_ is null until the first send has found a server, and stays null when the other
        // route was chosen.
        if (server_) server_->close(identifier);
        // Also one the desktop still shows from an earlier run.
        application_.withdraw_notification(identifier);
    }
}

// Clears only this object's records; what the desktop shows is left to the caller.
void GioNotificationCenter::forget(const std::string& identifier) {
    std::erase_if(pending_, [&](Waiting& each) {
        if (each.request.identifier != identifier) return false;
        each.timer.disconnect();
        return true;
    });
    std::erase_if(delivered_, [&](const NotificationRequest& each) { return each.identifier == identifier; });
}

std::vector<NotificationRequest> GioNotificationCenter::pending() const {
    std::vector<NotificationRequest> result;
    for (const Waiting& waiting : pending_) result.push_back(waiting.request);
    return result;
}

std::vector<NotificationRequest> GioNotificationCenter::delivered() const {
    return delivered_;
}

void GioNotificationCenter::findServer() {
    if (serverFound_) return;
    // Set before probing, so a failed probe is not repeated with every notification.
    serverFound_ = true;
    // GLib goes through the portal in a sandbox and to the shell's own
    // service where it runs; both show bodies as plain text and report no
    // closes. Otherwise it talks to a freedesktop notification server, which
    // says whether it reads markup among its capabilities.
    GError* error = nullptr;
    // In a sandbox the bus stays empty, which skips both queries below and leaves server_ null.
    auto bus = std::filesystem::exists("/.flatpak-info")
                   ? GObjectRef<GDBusConnection>()
                   : GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    auto call = [&](const char* name, const char* path, const char* interface, const char* method, GVariant* arguments,
                    const char* type) {
        // Blocks the calling thread for up to 2000 ms, so the two queries can hold up the first
        // notification for about 4 s. The caller owns the returned variant; null means that error
        // was set.
        return g_dbus_connection_call_sync(bus.get(), name, path, interface, method, arguments, G_VARIANT_TYPE(type),
                                           G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    };
    if (bus) {
        gboolean shellService = FALSE;
        if (GVariant* owned = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "NameHasOwner", g_variant_new("(s)", "org.gtk.Notifications"), "(b)")) {
            g_variant_get(owned, "(b)", &shellService);
            g_variant_unref(owned);
        }
        // GLib expects an empty error at the start of a call, and the next query reuses this one.
        g_clear_error(&error);
        GVariant* capabilities = shellService ? nullptr
                                              : call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "GetCapabilities", nullptr, "(as)");
        if (capabilities) {
            GVariantIter* names = nullptr;
            g_variant_get(capabilities, "(as)", &names);
            // "&s" borrows each name from capabilities, so the names must be read before that
            // variant is released.
            for (const char* name = nullptr; g_variant_iter_next(names, "&s", &name);)
                serverReadsBodyMarkup_ = serverReadsBodyMarkup_ || std::string_view(name) == "body-markup";
            g_variant_iter_free(names);
            g_variant_unref(capabilities);
            // Clicks take the path GLib's would, through the application's actions.
            FreedesktopNotifications::Events events{
                [this](const std::string& identifier, std::optional<int> button) {
                    // Actions are activated here without the "app." prefix that send puts before
                    // them in a notification.
                    if (!button) {
                        if (application_.has_action(clickAction))
                            application_.activate_action(clickAction, Glib::Variant<Glib::ustring>::create(identifier));
                    } else if (application_.has_action(buttonAction)) {
                        application_.activate_action(
                            buttonAction, Glib::Variant<std::tuple<Glib::ustring, int>>::create({identifier, *button}));
                    }
                },
                [this](const std::string& identifier, bool byUser) { closed(identifier, byUser); }};
            server_ =
                std::make_unique<FreedesktopNotifications>(bus.get(), application_.get_id().raw(), std::move(events));
        }
    }
    g_clear_error(&error);
}

}  // namespace korvalin
