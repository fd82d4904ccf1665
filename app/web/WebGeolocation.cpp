/*
 * Answers a page's location messages: `receive` checks the sender, then hands a permission request
 * to the broker or a position request to `locate`. `locate` reads the stored decision, reuses a
 * recent enough location, or queues a waiter. Waiters share one provider request: the first starts
 * it, and `finishPositionWaiters` answers them together. `lifetime_` guards that callback, since
 * the provider's answer may come after the object is gone.
 */
#include "web/WebGeolocation.h"

#include <cmath>

#include "store/Browser.h"
#include "web/BridgeMessage.h"
#include "web/InjectedScripts.h"
#include "web/SiteDecisionsScript.h"
#include "web/SitePermissionRequests.h"

namespace korvalin {

namespace {

constexpr const char* userDenied = "User denied Geolocation";
constexpr const char* servicesOff = "Location Services are off for Korvalin";

// Stands in for the engine's geolocation in the top frame's page world. It
// talks to the browser through the relay (DOM events), never through a
// message handler of the page's world.
const std::string& bridgeSource() {
    static const std::string source = pageBridgeSource("geolocation");
    return source;
}

}  // namespace

// The "error" key sets this reply apart from the one `position` builds, which has no such key.
nlohmann::json geolocationError(int code, const std::string& message) {
    return {{"error", code}, {"message", message}};
}

WebGeolocation::WebGeolocation(Browser& browser, SitePermissionRequests& requests,
                               std::unique_ptr<LocationProvider> provider, Clock clock)
    : browser_(browser),
      requests_(requests),
      provider_(std::move(provider)),
      clock_(std::move(clock)) {}

WebGeolocation::~WebGeolocation() {
    // The provider may answer as it goes: the answer must find the bridge gone.
    lifetime_.end();
    // The waiters' replies answer the pages with null as they go.
    positionWaiters_.clear();
    // Reset by hand because plain member order would destroy the provider after `lifetime_` and
    // `positionWaiters_`, which its callback reaches.
    provider_.reset();
}

// The decisions are read at the time of the call, so a script handed out earlier keeps the older
// ones.
std::string WebGeolocation::script(const UUID& profileID) const {
    return siteDecisionsScript(bridgeSource(), browser_.sitePermissionDecisions(SitePermission::location, profileID));
}

void WebGeolocation::receive(const std::optional<UUID>& tabID, const std::optional<std::string>& pageSite,
                             const nlohmann::json& body, Reply reply) {
    const nlohmann::json* message = pageBridgeMessage(body, pageSite);
    if (!tabID || !message) return reply(nullptr);
    const std::string type = (*message)["type"];
    if (type == "request") {
        requests_.decide({SitePermission::location}, *tabID, *pageSite,
                         [reply = std::move(reply)](std::optional<PermissionDecision> decision) {
                             reply(permissionAnswer(decision, "prompt"));
                         });
    } else if (type == "locate") {
        // A missing or non-numeric age counts as 0. Milliseconds become seconds here: 5000 gives
        // 5.
        const nlohmann::json& age = message->contains("maximumAge") ? (*message)["maximumAge"] : nlohmann::json();
        locate(age.is_number() ? age.get<double>() / 1000 : 0, *tabID, *pageSite, std::move(reply));
    } else {
        reply(nullptr);
    }
}

void WebGeolocation::locate(double maximumAge, const UUID& tabID, const std::string& site, Reply reply) {
    // A "locate" message does not show that permission was given, so the stored decision is read
    // each time. Anything but `allow`, an undecided site included, is refused with code 1.
    std::optional<Profile> profile = browser_.profileOfTab(tabID);
    if (!profile ||
        browser_.permissionDecisionForSite({SitePermission::location}, site, profile->id) != PermissionDecision::allow)
        return reply(geolocationError(1, userDenied));
    // With a maximum age of 5, a location 3 seconds old is reused and one 8 seconds old is not.
    if (std::optional<Location> last = provider_->lastLocation();
        last && clock_().secondsSince(last->timestamp) <= maximumAge)
        return reply(position(*last));
    // Read before the push below; afterwards the list is never empty and no request would start.
    const bool first = positionWaiters_.empty();
    positionWaiters_.push_back([reply = std::move(reply)](const LocationResult& result) {
        if (const auto* location = std::get_if<Location>(&result)) return reply(position(*location));
        const auto& failure = std::get<LocationFailure>(result);
        reply(failure.refused ? geolocationError(1, servicesOff) : geolocationError(2, failure.message));
    });
    if (!first) return;
    // The waiter is already queued, so an answer given during this call finds it too. `alive` must
    // be tested before `this` is used.
    provider_->requestLocation([alive = lifetime_.observer(), this](LocationResult result) {
        if (alive.isAlive()) finishPositionWaiters(result);
    });
}

void WebGeolocation::finishPositionWaiters(const LocationResult& result) {
    // Emptied first: a waiter's reply may start the next request.
    std::vector<PositionWaiter> waiters = std::move(positionWaiters_);
    // A moved-from vector has no guaranteed content, and `locate` relies on an empty list to start
    // the next request.
    positionWaiters_.clear();
    for (const PositionWaiter& waiter : waiters) waiter(result);
}

nlohmann::json WebGeolocation::position(const Location& location) {
    nlohmann::json reply = {{"latitude", location.latitude},
                            {"longitude", location.longitude},
                            {"accuracy", location.accuracy},
                            {"timestamp", std::round(location.timestamp.unixSeconds() * 1000)}};
    // Zero is a valid heading and speed, so only negative values (and NaN) are left out of the
    // reply.
    if (location.course >= 0) reply["heading"] = location.course;
    if (location.speed >= 0) reply["speed"] = location.speed;
    return reply;
}

}  // namespace korvalin
