/*
 * Shows, replaces and closes notifications through asynchronous calls to the server, and turns its
 * signals into events under the caller's identifiers. The shown_ map ties each identifier to the
 * server's number, which stays 0 until the first answer arrives. A close asked for in that gap is
 * only noted, and carried out by answered. Closing here removes the entry before the server is
 * told, so the signal that follows finds no identifier and is not reported.
 */
#include "platform/FreedesktopNotifications.h"

#include <charconv>
#include <string_view>

namespace korvalin {

namespace {

constexpr const char* serverName = "org.freedesktop.Notifications";
constexpr const char* serverPath = "/org/freedesktop/Notifications";
constexpr const char* serverInterface = "org.freedesktop.Notifications";
// The action key of a click on the body; buttons are keyed by their index.
constexpr std::string_view bodyAction = "default";

}  // namespace

// Both signals go to one handler, which tells them apart by name. The subscriptions hold a bare
// pointer to this object, so the destructor has to end them.
FreedesktopNotifications::FreedesktopNotifications(GDBusConnection* bus, std::string applicationID, Events events)
    : bus_(GObjectRef<GDBusConnection>::retain(bus)),
      applicationID_(std::move(applicationID)),
      events_(std::move(events)) {
    for (auto [signal, subscription] :
         {std::pair{"NotificationClosed", &closedSubscription_}, std::pair{"ActionInvoked", &actionSubscription_}})
        *subscription = g_dbus_connection_signal_subscribe(bus_.get(), serverName, serverInterface, signal, serverPath,
                                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           &FreedesktopNotifications::onSignal, this, nullptr);
}

FreedesktopNotifications::~FreedesktopNotifications() {
    g_dbus_connection_signal_unsubscribe(bus_.get(), closedSubscription_);
    g_dbus_connection_signal_unsubscribe(bus_.get(), actionSubscription_);
}

void FreedesktopNotifications::show(const NotificationRequest& request, const std::string& body) {
    // A new identifier gets an entry with id 0, which asks the server for a new notification; a
    // known one sends its id, say 7, so that 7 is replaced.
    Shown& shown = shown_[request.identifier];
    // Showing again takes back a close that was still waiting for the server's answer.
    shown.wanted = true;
    // The list is flat, each key followed by its label: two buttons "Yes" and "No" give default,
    // "", 0, Yes, 1, No.
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", std::string(bodyAction).c_str());
    g_variant_builder_add(&actions, "s", "");
    for (std::size_t index = 0; index < request.buttons.size(); ++index) {
        g_variant_builder_add(&actions, "s", std::to_string(index).c_str());
        g_variant_builder_add(&actions, "s", request.buttons[index].c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(applicationID_.c_str()));
    // The server answers with its id for the notification, which its signals name.
    g_dbus_connection_call(
        bus_.get(), serverName, serverPath, serverInterface, "Notify",
        g_variant_new("(susssasa{sv}i)", applicationID_.c_str(), shown.id, "", request.title.c_str(), body.c_str(),
                      &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // The guard is freed on every path out of this callback, and gives null once the
            // object is gone.
            std::unique_ptr<Lifetime::Guarded<FreedesktopNotifications, std::string>> guarded(
                static_cast<Lifetime::Guarded<FreedesktopNotifications, std::string>*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (!reply) {
                g_warning("Showing a notification failed: %s", error->message);
                g_error_free(error);
                return;
            }
            std::uint32_t id = 0;
            g_variant_get(reply, "(u)", &id);
            g_variant_unref(reply);
            if (auto self = guarded->get()) self->answered(guarded->data, id);
        },
        new Lifetime::Guarded<FreedesktopNotifications, std::string>(lifetime_.guard(this, request.identifier)));
}

void FreedesktopNotifications::answered(const std::string& identifier, std::uint32_t id) {
    auto found = shown_.find(identifier);
    // The entry can be gone already: 7 is shown, a replacement is asked for, and close removes 7
    // before the answer comes. What the answer names must then be closed too.
    if (found == shown_.end()) {
        closeOnServer(id);
        return;
    }
    // A second request answered under another id (both were asked before either answered).
    if (found->second.id != 0 && found->second.id != id) closeOnServer(found->second.id);
    // The id has to be stored before close is called, which would otherwise see 0 and merely note
    // the wish again.
    found->second.id = id;
    if (!found->second.wanted) close(identifier);
}

void FreedesktopNotifications::close(const std::string& identifier) {
    auto found = shown_.find(identifier);
    if (found == shown_.end()) return;
    if (found->second.id == 0) {
        found->second.wanted = false;  // closed once the server says which it is
        return;
    }
    const std::uint32_t id = found->second.id;
    shown_.erase(found);
    closeOnServer(id);
}

void FreedesktopNotifications::closeOnServer(std::uint32_t id) {
    g_dbus_connection_call(bus_.get(), serverName, serverPath, serverInterface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// Signals carry only the server's number, so the map is searched by value. Numbers of other
// programs' notifications find nothing.
std::optional<std::string> FreedesktopNotifications::identifierOf(std::uint32_t id) const {
    for (const auto& [identifier, shown] : shown_)
        if (shown.id == id && shown.wanted) return identifier;
    return std::nullopt;
}

void FreedesktopNotifications::onSignal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                        GVariant* parameters, gpointer data) {
    auto self = static_cast<FreedesktopNotifications*>(data);
    const std::string_view name = signal;
    // The type is checked first because g_variant_get requires the value to match its format.
    if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        std::uint32_t id = 0, reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        auto identifier = self->identifierOf(id);
        if (!identifier) return;  // not ours, or closed by us
        // Removed before the event is sent, so a handler that shows the same identifier again
        // starts with a fresh entry. The identifier is a copy and outlives the erase.
        self->shown_.erase(*identifier);
        if (self->events_.closed)
            self->events_.closed(*identifier, reason == static_cast<std::uint32_t>(CloseReason::dismissedByUser));
    } else if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        std::uint32_t id = 0;
        const char* key = nullptr;
        // The & borrows the key from the parameters, so it is not freed here.
        g_variant_get(parameters, "(u&s)", &id, &key);
        // A click leaves the entry in place; it goes when the notification is closed.
        auto identifier = self->identifierOf(id);
        if (!identifier || !self->events_.activated) return;
        const std::string_view action = key;
        if (action == bodyAction) {
            self->events_.activated(*identifier, std::nullopt);
            return;
        }
        int button = -1;
        auto [end, error] = std::from_chars(action.data(), action.data() + action.size(), button);
        // The whole key must be a number of 0 or more: "1" reports button 1, while "1x" and "-1"
        // are ignored.
        if (error == std::errc() && end == action.data() + action.size() && button >= 0)
            self->events_.activated(*identifier, button);
    }
}

}  // namespace korvalin
