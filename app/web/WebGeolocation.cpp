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
    static const std::string source = std::string(R"JS((() => {
  if (!window.isSecureContext || !window.Geolocation) return;
  const decisions = (DECISIONS);
  const host = location.hostname;
  let permission = Object.prototype.hasOwnProperty.call(decisions, host) ? decisions[host] : 'prompt';

)JS") + bridgeClientSource("geolocation") + R"JS(
  const make = (prototype, values) => {
    const object = Object.create(prototype);
    for (const [key, value] of Object.entries(values))
      Object.defineProperty(object, key, {value, enumerable: true});
    Object.defineProperty(object, 'toJSON', {value: () => JSON.parse(JSON.stringify(values))});
    return object;
  };
  const prototypeOf = (name) => (window[name] ? window[name].prototype : Object.prototype);
  const failure = (code, message) => make(prototypeOf('GeolocationPositionError'), {code, message});
  const optional = (reply, key) => (typeof reply[key] === 'number' ? reply[key] : null);
  const position = (reply) => make(prototypeOf('GeolocationPosition'), {
    coords: make(prototypeOf('GeolocationCoordinates'), {
      latitude: reply.latitude, longitude: reply.longitude, accuracy: reply.accuracy,
      altitude: optional(reply, 'altitude'), altitudeAccuracy: optional(reply, 'altitudeAccuracy'),
      heading: optional(reply, 'heading'), speed: optional(reply, 'speed')
    }),
    timestamp: reply.timestamp
  });

  const locate = async (options) => {
    if (permission !== 'granted') {
      const answer = await post({type: 'request'});
      // Only a decision replaces the permission; anything else asks again next time.
      if (answer === 'granted' || answer === 'denied') permission = answer;
      if (answer !== 'granted') throw failure(1, 'User denied Geolocation');
    }
    let maximumAge = Number(options?.maximumAge);
    if (Number.isNaN(maximumAge)) maximumAge = 0;
    // JSON has no infinity: the largest number stands for any age.
    if (maximumAge === Infinity) maximumAge = Number.MAX_VALUE;
    const reply = await post({type: 'locate', maximumAge});
    if (!reply || typeof reply !== 'object' || reply.error !== undefined)
      throw failure(reply?.error ?? 1, reply?.message ?? 'User denied Geolocation');
    return position(reply);
  };
  const limited = (options) => {
    const result = locate(options);
    const timeout = Number(options?.timeout);
    if (!Number.isFinite(timeout) || timeout < 0) return result;
    return Promise.race([result, new Promise((resolve, reject) => {
      setTimeout(() => reject(failure(3, 'Timeout expired')), timeout);
    })]);
  };
  const deliver = (callback, value) => {
    try { callback(value); } catch (thrown) { setTimeout(() => { throw thrown; }); }
  };

  const define = (name, method) => Object.defineProperty(Geolocation.prototype, name, {
    value: method, writable: true, configurable: true, enumerable: false
  });
  define('getCurrentPosition', function (success, error, options) {
    limited(options).then((found) => deliver(success, found), (failed) => {
      if (typeof error === 'function') deliver(error, failed);
    });
  });
  const watches = new Set();
  let lastWatch = 0;
  define('watchPosition', function (success, error, options) {
    const id = ++lastWatch;
    watches.add(id);
    (async () => {
      let lastTimestamp;
      while (watches.has(id)) {
        let found, failed;
        try { found = await limited(options); } catch (caught) { failed = caught; }
        if (found && watches.has(id) && found.timestamp !== lastTimestamp) {
          lastTimestamp = found.timestamp;
          deliver(success, found);
        }
        if (failed) {
          if (typeof error === 'function' && watches.has(id)) deliver(error, failed);
          if (failed.code === 1) { watches.delete(id); break; }
        }
        await new Promise((resolve) => setTimeout(resolve, 5000));
      }
    })();
    return id;
  });
  define('clearWatch', function (id) { watches.delete(id); });

  const permissions = navigator.permissions;
  if (permissions && typeof permissions.query === 'function') {
    const query = permissions.query;
    permissions.query = function (descriptor) {
      if (descriptor && descriptor.name === 'geolocation') {
        return Promise.resolve({
          name: 'geolocation', state: permission, onchange: null,
          addEventListener() {}, removeEventListener() {}
        });
      }
      return query.call(this, descriptor);
    };
  }
})();)JS";
    return source;
}

}  // namespace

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
    provider_.reset();
}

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
        const nlohmann::json& age = message->contains("maximumAge") ? (*message)["maximumAge"] : nlohmann::json();
        locate(age.is_number() ? age.get<double>() / 1000 : 0, *tabID, *pageSite, std::move(reply));
    } else {
        reply(nullptr);
    }
}

void WebGeolocation::locate(double maximumAge, const UUID& tabID, const std::string& site, Reply reply) {
    std::optional<Profile> profile = browser_.profileOfTab(tabID);
    if (!profile ||
        browser_.permissionDecisionForSite({SitePermission::location}, site, profile->id) != PermissionDecision::allow)
        return reply(geolocationError(1, userDenied));
    if (std::optional<Location> last = provider_->lastLocation();
        last && clock_().secondsSince(last->timestamp) <= maximumAge)
        return reply(position(*last));
    const bool first = positionWaiters_.empty();
    positionWaiters_.push_back([reply = std::move(reply)](const LocationResult& result) {
        if (const auto* location = std::get_if<Location>(&result)) return reply(position(*location));
        const auto& failure = std::get<LocationFailure>(result);
        reply(failure.refused ? geolocationError(1, servicesOff) : geolocationError(2, failure.message));
    });
    if (!first) return;
    provider_->requestLocation([alive = lifetime_.observer(), this](LocationResult result) {
        if (alive.isAlive()) finishPositionWaiters(result);
    });
}

void WebGeolocation::finishPositionWaiters(const LocationResult& result) {
    // Emptied first: a waiter's reply may start the next request.
    std::vector<PositionWaiter> waiters = std::move(positionWaiters_);
    positionWaiters_.clear();
    for (const PositionWaiter& waiter : waiters) waiter(result);
}

nlohmann::json WebGeolocation::position(const Location& location) {
    nlohmann::json reply = {{"latitude", location.latitude},
                            {"longitude", location.longitude},
                            {"accuracy", location.accuracy},
                            {"timestamp", std::round(location.timestamp.unixSeconds() * 1000)}};
    if (location.course >= 0) reply["heading"] = location.course;
    if (location.speed >= 0) reply["speed"] = location.speed;
    return reply;
}

}  // namespace korvalin
