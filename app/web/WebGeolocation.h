#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/Lifetime.h"
#include "base/UUID.h"
#include "platform/LocationProvider.h"

namespace korvalin {

class Browser;
class SitePermissionRequests;

// The geolocation bridge of one window: the page-side script that stands in
// for the engine's geolocation, and the answers to its messages from the
// window's permission broker and the computer's location service.
class WebGeolocation {
public:
    // Answers one message; called exactly once (null: no answer, which the
    // page takes as a refusal).
    using Reply = std::function<void(nlohmann::json)>;

    WebGeolocation(Browser& browser, SitePermissionRequests& requests, std::unique_ptr<LocationProvider> provider,
                   Clock clock = systemClock());
    ~WebGeolocation();
    WebGeolocation(const WebGeolocation&) = delete;
    WebGeolocation& operator=(const WebGeolocation&) = delete;

    // The page script for the Profile's pages: its stored location decisions,
    // site to "granted" or "denied", stand in place of the placeholder.
    std::string script(const UUID& profileID) const;
    // A message as the relay forwards it, {"host", "message"}, from the tab's
    // page, whose last committed address has the host `pageSite`. Only that
    // page is answered; any other document (a frame or popup of another
    // site) gets null.
    void receive(const std::optional<UUID>& tabID, const std::optional<std::string>& pageSite,
                 const nlohmann::json& body, Reply reply);

    static nlohmann::json position(const Location& location);

private:
    using PositionWaiter = std::function<void(const LocationResult&)>;

    void locate(double maximumAge, const UUID& tabID, const std::string& site, Reply reply);
    void finishPositionWaiters(const LocationResult& result);

    Browser& browser_;
    SitePermissionRequests& requests_;
    std::unique_ptr<LocationProvider> provider_;
    Clock clock_;
    std::vector<PositionWaiter> positionWaiters_;
    // Watched by the provider's callbacks, which find the bridge gone when it is.
    Lifetime lifetime_;
};

// The error reply the page turns into a GeolocationPositionError.
nlohmann::json geolocationError(int code, const std::string& message);

}  // namespace korvalin
