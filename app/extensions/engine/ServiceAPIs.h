#pragma once

#include <memory>
#include <string>

#include "extensions/engine/Bridge.h"

namespace korvalin {

class AlarmsAPI;
class NetRequestAPI;
class NotificationsAPI;
class WebKitContext;
struct ProfileServices;

// The interfaces an extension gets from the browser's services rather than
// from its tabs: network rules, alarms, notifications, menus, navigation
// events and cookies. Each answers only an extension that holds its permission.
class ServiceAPIs {
public:
    ServiceAPIs(WebKitContext& context, ProfileServices& services);
    ~ServiceAPIs();
    ServiceAPIs(const ServiceAPIs&) = delete;
    ServiceAPIs& operator=(const ServiceAPIs&) = delete;

    // Whether the call is one of these; then it is answered.
    bool handle(const Bridge::Call& call, Bridge::Reply& reply);
    void start();
    void stop();
    void permissionsChanged();
    // What of these is not working, as sentences for the user.
    std::vector<std::string> problems() const;

private:
    bool granted(const char* permission) const;
    void webNavigation(const Bridge::Call& call, Bridge::Reply& reply);
    bool hasMenus() const;
    // Cookie changes are read only once an extension may hear them.
    void followCookies();
    void contextMenus(const Bridge::Call& call, Bridge::Reply& reply);

    WebKitContext& context_;
    ProfileServices& services_;
    std::unique_ptr<NetRequestAPI> netRequest_;
    std::unique_ptr<AlarmsAPI> alarms_;
    std::unique_ptr<NotificationsAPI> notifications_;
};

}  // namespace korvalin
