#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/Lifetime.h"
#include "common/GObjectRef.h"
#include "platform/NotificationRequest.h"

namespace korvalin {

// The desktop's freedesktop notification server (org.freedesktop.Notifications),
// spoken to directly. GLib speaks to it too, but keeps to itself the server's
// report that a notification closed and why; here every click and close of a
// notification this run showed comes back under its identifier. Main thread
// only.
class FreedesktopNotifications {
public:
    // The server's reasons for a close (its NotificationClosed signal).
    enum class CloseReason : std::uint32_t { expired = 1, dismissedByUser = 2, closedByCall = 3, undefined = 4 };

    struct Events {
        // A click on the body (no button) or on the button with that index.
        std::function<void(const std::string& identifier, std::optional<int> button)> activated;
        // The server closed a shown notification by itself: the user dismissed it, or it expired.
        std::function<void(const std::string& identifier, bool byUser)> closed;
    };

    FreedesktopNotifications(GDBusConnection* bus, std::string applicationID, Events events);
    ~FreedesktopNotifications();
    FreedesktopNotifications(const FreedesktopNotifications&) = delete;
    FreedesktopNotifications& operator=(const FreedesktopNotifications&) = delete;

    // Shows `request` with `body` as the server must receive it, in place of
    // one shown under the same identifier.
    void show(const NotificationRequest& request, const std::string& body);
    // Closes what is shown under `identifier`; no close is reported for it.
    void close(const std::string& identifier);

private:
    struct Shown {
        std::uint32_t id = 0;  // the server's, once it answered
        bool wanted = true;    // false: closed while the server was still asked
    };

    void answered(const std::string& identifier, std::uint32_t id);
    void closeOnServer(std::uint32_t id);
    std::optional<std::string> identifierOf(std::uint32_t id) const;
    static void onSignal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                         GVariant* parameters, gpointer self);

    GObjectRef<GDBusConnection> bus_;
    std::string applicationID_;
    Events events_;
    std::map<std::string, Shown> shown_;
    guint closedSubscription_ = 0;
    guint actionSubscription_ = 0;
    Lifetime lifetime_;
};

}  // namespace korvalin
