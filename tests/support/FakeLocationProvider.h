#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/LocationProvider.h"

namespace korvalin {

// A location service for tests: requests wait until the test finishes them,
// or are answered on the next main-loop turn with a set result.
class FakeLocationProvider : public LocationProvider {
public:
    FakeLocationProvider() = default;
    ~FakeLocationProvider() override;

    std::optional<Location> lastLocation() const override { return last_; }
    void requestLocation(std::function<void(LocationResult)> done) override;

    void setLastLocation(std::optional<Location> location) { last_ = std::move(location); }
    // Answers every later request with this result on the next main-loop turn.
    void answerWith(std::optional<LocationResult> result) { automatic_ = std::move(result); }
    // Answers the waiting requests now; a location also becomes the last one.
    void finish(const LocationResult& result);
    int requestCount() const { return requestCount_; }
    std::size_t waitingCount() const { return waiting_.size(); }

private:
    std::optional<Location> last_;
    std::optional<LocationResult> automatic_;
    std::vector<std::function<void(LocationResult)>> waiting_;
    int requestCount_ = 0;
    unsigned idle_ = 0;
};

}  // namespace korvalin
