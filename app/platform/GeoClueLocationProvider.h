#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/Lifetime.h"
#include "common/GObjectRef.h"
#include "platform/LocationProvider.h"

namespace korvalin {

// The desktop's location service, GeoClue 2. Each request starts a client
// that stops again after its first fix; the desktop's agent asks the user the
// first time. GeoClue may wait for ever when it has no source, so a request
// fails after `patience` seconds without a fix.
class GeoClueLocationProvider : public LocationProvider {
public:
    static constexpr unsigned patience = 30;
    // The text of a request that got no fix in time.
    static constexpr const char* noFixInTime = "Your location could not be found in time.";

    GeoClueLocationProvider();
    ~GeoClueLocationProvider() override;
    GeoClueLocationProvider(const GeoClueLocationProvider&) = delete;
    GeoClueLocationProvider& operator=(const GeoClueLocationProvider&) = delete;

    std::optional<Location> lastLocation() const override { return last_; }
    void requestLocation(std::function<void(LocationResult)> done) override;

    // Whether a failure to start the client means the browser may not locate
    // (refused by the user or the desktop, or no location service at all).
    static bool isRefusal(const GError* error);

private:
    void finish(const LocationResult& result);
    static void clientReady(GObject*, GAsyncResult* result, gpointer data);

    std::optional<Location> last_;
    std::vector<std::function<void(LocationResult)>> waiting_;
    GObjectRef<GCancellable> cancellable_;
    unsigned timeout_ = 0;
    Lifetime lifetime_;
};

}  // namespace korvalin
