#pragma once

#include <glibmm/refptr.h>
#include <sigc++/connection.h>

#include <map>
#include <optional>
#include <vector>

#include "platform/NotificationCenter.h"

namespace Gio {
class Application;
}

namespace korvalin {

// The desktop's notifications through the application's GNotification
// support. A delayed request waits on a main-loop timer of this run; the
// desktop keeps shown notifications after the program ends.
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
    // Whether the desktop's notification server reads markup in bodies, where
    // page text must be escaped to stay plain text. Asked once.
    bool serverReadsBodyMarkup();

    Gio::Application& application_;
    std::vector<Waiting> pending_;
    std::vector<NotificationRequest> delivered_;
    std::optional<bool> serverReadsBodyMarkup_;
};

// The body as the server must receive it to show `text` unchanged.
std::string notificationBody(const std::string& text, bool serverReadsMarkup);

}  // namespace korvalin
