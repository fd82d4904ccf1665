#pragma once

#include <sigc++/signal.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationRequest.h"

namespace korvalin {

// The desktop's notifications as the browser uses them: posting (at once or
// after a delay), withdrawing, and the requests this run posted that are
// still waiting or shown. Clicks come back to the application as the action
// "app.notification-clicked" with the identifier as its target, buttons as
// "app.notification-button" with the identifier and the button's index; the
// application hands both to `activated`. Where the desktop reports closes, a
// close the browser did not ask for comes to `closed`. The desktop asks no authorization
// of its own, so posting is always allowed.
class NotificationCenter {
public:
    static constexpr const char* clickAction = "notification-clicked";
    static constexpr const char* buttonAction = "notification-button";

    virtual ~NotificationCenter() = default;

    // Replaces a waiting or shown request with the same identifier.
    virtual void post(const NotificationRequest& request) = 0;
    // Withdraws the waiting and the shown requests with these identifiers.
    virtual void withdraw(const std::vector<std::string>& identifiers) = 0;
    // Requests whose delay has not passed yet, in the order they were posted.
    virtual std::vector<NotificationRequest> pending() const = 0;
    // Requests shown this run and not withdrawn, in the order they were shown.
    virtual std::vector<NotificationRequest> delivered() const = 0;

    // The desktop's report of a click on a shown request: on its body (no
    // button) or on the button with that index.
    void activated(const std::string& identifier, std::optional<int> button = std::nullopt) {
        activated_.emit(identifier, button);
    }
    // The desktop's report that a shown request closed without the browser
    // asking: the user dismissed it (`byUser`), or it expired.
    void closed(const std::string& identifier, bool byUser) {
        withdraw({identifier});
        closed_.emit(identifier, byUser);
    }
    sigc::signal<void(const std::string&, std::optional<int>)>& signalActivated() { return activated_; }
    sigc::signal<void(const std::string&, bool)>& signalClosed() { return closed_; }

    // The waiting or shown request with that identifier.
    std::optional<NotificationRequest> request(const std::string& identifier) const {
        for (const auto& list : {pending(), delivered()})
            for (const NotificationRequest& each : list)
                if (each.identifier == identifier) return each;
        return std::nullopt;
    }

private:
    sigc::signal<void(const std::string&, std::optional<int>)> activated_;
    sigc::signal<void(const std::string&, bool)> closed_;
};

}  // namespace korvalin
