#pragma once

#include <glibmm/refptr.h>
#include <sigc++/connection.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/FreedesktopNotifications.h"
#include "platform/NotificationCenter.h"

namespace Gio {
class Application;
}

namespace korvalin {

// The desktop's notifications through the application's GNotification
// support, or, where that would reach a freedesktop notification server, to
// the server directly, which reports the closes GNotification keeps to itself.
// Clicks come back as the application's actions either way. A delayed request
// waits on a main-loop timer of this run; the desktop keeps shown
// notifications after the program ends.
class GioNotificationCenter : public NotificationCenter {
public:
    explicit GioNotificationCenter(Gio::Application& application);
    ~GioNotificationCenter() override;
    GioNotificationCenter(const GioNotificationCenter&) = delete;
    GioNotificationCenter& operator=(const GioNotificationCenter&) = delete;

    void post(const NotificationRequest& request) override;
    void withdraw(const std::vector<std::string>& identifiers) override;
    std::vector<NotificationRequest> pending() const override;
    std::vector<NotificationRequest> delivered() const override;

private:
    struct Waiting {
        NotificationRequest request;
        sigc::connection timer;
    };

    void send(const NotificationRequest& request);
    void forget(const std::string& identifier);
    // Asks once which server GLib would reach: a freedesktop one is then
    // reached directly (`server_`), and whether it reads markup in bodies,
    // where page text must be escaped to stay plain text.
    void findServer();

    Gio::Application& application_;
    std::vector<Waiting> pending_;
    std::vector<NotificationRequest> delivered_;
    bool serverFound_ = false;
    bool serverReadsBodyMarkup_ = false;
    std::unique_ptr<FreedesktopNotifications> server_;
};

// The body as the server must receive it to show `text` unchanged.
std::string notificationBody(const std::string& text, bool serverReadsMarkup);

}  // namespace korvalin
