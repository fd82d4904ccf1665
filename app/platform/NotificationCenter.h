#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationRequest.h"

namespace korvalin {

// The desktop's notifications as the browser uses them: posting (at once or
// after a delay), withdrawing, and the requests this run posted that are
// still waiting or shown. Clicks come back to the application as the action
// "app.notification-clicked" with the identifier as its target. The desktop
// asks no authorization of its own, so posting is always allowed.
class NotificationCenter {
public:
    static constexpr const char* clickAction = "notification-clicked";

    virtual ~NotificationCenter() = default;

    // Replaces a waiting or shown request with the same identifier.
    virtual void post(const NotificationRequest& request) = 0;
    // Withdraws the waiting and the shown requests with these identifiers.
    virtual void withdraw(const std::vector<std::string>& identifiers) = 0;
    // Requests whose delay has not passed yet, in the order they were posted.
    virtual std::vector<NotificationRequest> pending() const = 0;
    // Requests shown this run and not withdrawn, in the order they were shown.
    virtual std::vector<NotificationRequest> delivered() const = 0;

    // The waiting or shown request with that identifier.
    std::optional<NotificationRequest> request(const std::string& identifier) const {
        for (const auto& list : {pending(), delivered()})
            for (const NotificationRequest& each : list)
                if (each.identifier == identifier) return each;
        return std::nullopt;
    }
};

}  // namespace korvalin
