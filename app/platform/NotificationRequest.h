#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvalin {

// One desktop notification as the browser posts it. The desktop shows the
// title and the body as plain text.
struct NotificationRequest {
    // A later request with the same identifier replaces this one.
    std::string identifier;
    std::string title;
    std::string body;
    // What a click needs to find the notification's tab again.
    std::map<std::string, std::string> userInfo;
    // Seconds from posting until it is shown; none: at once.
    std::optional<double> delay;
    // Labels of the buttons shown under the body, in order.
    std::vector<std::string> buttons = {};

    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

}  // namespace korvalin
