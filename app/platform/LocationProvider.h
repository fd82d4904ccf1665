#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/Date.h"

namespace korvalin {

// One fix of the computer's position. Course and speed are negative when
// unknown.
struct Location {
    double latitude = 0;
    double longitude = 0;
    // Metres.
    double accuracy = 0;
    // Degrees from north.
    double course = -1;
    // Metres per second.
    double speed = -1;
    Date timestamp;

    friend bool operator==(const Location&, const Location&) = default;
};

// Why no position came: the user or the desktop refused the location service
// to the browser, or it is missing; or finding the position failed.
struct LocationFailure {
    bool refused = false;
    std::string message;

    friend bool operator==(const LocationFailure&, const LocationFailure&) = default;
};

using LocationResult = std::variant<Location, LocationFailure>;

// The computer's location service. There is no separate authorization step:
// the desktop asks the user when the browser first starts locating.
class LocationProvider {
public:
    virtual ~LocationProvider() = default;

    // The most recent fix this provider received.
    virtual std::optional<Location> lastLocation() const = 0;
    // Starts looking for one fix; `done` is called exactly once, on the main
    // thread, later (never from inside this call), unless the provider is
    // destroyed first.
    virtual void requestLocation(std::function<void(LocationResult)> done) = 0;
};

}  // namespace korvalin
