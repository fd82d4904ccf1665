#pragma once

#include <sigc++/connection.h>

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "extensions/engine/Bridge.h"

namespace korvalin {

class NotificationCenter;
class WebKitContext;
struct ProfileServices;

// `notifications` of one extension: its notifications posted to the desktop
// as the browser's own, headed by the extension's name. Every template is
// shown as `basic` (title, message, buttons). Clicks, buttons and closes the
// desktop reports reach the extension's listeners. Main thread only.
class NotificationsAPI {
public:
    NotificationsAPI(WebKitContext& context, ProfileServices& services);
    ~NotificationsAPI();
    NotificationsAPI(const NotificationsAPI&) = delete;
    NotificationsAPI& operator=(const NotificationsAPI&) = delete;

    static constexpr std::size_t mostOpen = 1000;

    static bool handles(const std::string& api) { return api.starts_with("notifications."); }
    void handle(const Bridge::Call& call, Bridge::Reply& reply);
    // Withdraws what the extension still shows: its notifications end with it.
    void stop();

private:
    bool permitted() const;
    NotificationCenter* center();
    // The desktop's identifier of the extension's notification `id`.
    std::string identifier(const std::string& id) const;
    std::optional<std::string> idOf(const std::string& identifier) const;
    void post(const std::string& id);
    void create(const nlohmann::json& args, Bridge::Reply& reply);
    void emit(const std::string& event, nlohmann::json args);

    WebKitContext& context_;
    ProfileServices& services_;
    NotificationCenter* center_ = nullptr;
    sigc::connection activated_;
    sigc::connection closed_;
    std::map<std::string, nlohmann::json> shown_;  // id → options as last given
    unsigned nextID_ = 0;
};

}  // namespace korvalin
