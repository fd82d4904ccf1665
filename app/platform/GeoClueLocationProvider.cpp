#include "platform/GeoClueLocationProvider.h"

#include <geoclue.h>

#include <cstring>

namespace korvalin {

namespace {

constexpr const char* desktopID = "io.korvalin.Browser";

// The provider that asked for a client, while it lives.
using Asker = Lifetime::Guarded<GeoClueLocationProvider>;

Location location(GClueLocation* found) {
    Location result;
    result.latitude = gclue_location_get_latitude(found);
    result.longitude = gclue_location_get_longitude(found);
    result.accuracy = gclue_location_get_accuracy(found);
    // GeoClue gives -1 for what it does not know, as we do.
    result.course = gclue_location_get_heading(found);
    result.speed = gclue_location_get_speed(found);
    guint64 seconds = 0, microseconds = 0;
    if (GVariant* timestamp = gclue_location_get_timestamp(found))
        g_variant_get(timestamp, "(tt)", &seconds, &microseconds);
    result.timestamp = Date::fromUnix(static_cast<double>(seconds) + static_cast<double>(microseconds) / 1e6);
    return result;
}

}  // namespace

GeoClueLocationProvider::GeoClueLocationProvider() = default;

GeoClueLocationProvider::~GeoClueLocationProvider() {
    // Cancelling may answer at once: the answer must find the provider gone.
    lifetime_.end();
    if (timeout_) g_source_remove(timeout_);
    if (cancellable_) g_cancellable_cancel(cancellable_.get());
}

bool GeoClueLocationProvider::isRefusal(const GError* error) {
    if (!error) return false;
    // A missing system bus (no socket) or service counts as the service being off.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND))
        return true;
    // Errors of remote names that GIO does not know by number.
    if (g_dbus_error_is_remote_error(error)) {
        char* name = g_dbus_error_get_remote_error(error);
        bool refused = name && (std::strcmp(name, "org.freedesktop.DBus.Error.AccessDenied") == 0 ||
                                std::strcmp(name, "org.freedesktop.DBus.Error.ServiceUnknown") == 0);
        g_free(name);
        return refused;
    }
    return false;
}

void GeoClueLocationProvider::requestLocation(std::function<void(LocationResult)> done) {
    waiting_.push_back(std::move(done));
    if (cancellable_) return;  // the running client's fix answers this one too
    cancellable_ = GObjectRef<GCancellable>::adopt(g_cancellable_new());
    gclue_simple_new(desktopID, GCLUE_ACCURACY_LEVEL_EXACT, cancellable_.get(), clientReady,
                     new Asker(lifetime_.guard(this)));
    timeout_ = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, patience,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<GeoClueLocationProvider*>(data);
            self->timeout_ = 0;
            self->finish(LocationFailure{false, noFixInTime});
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void GeoClueLocationProvider::clientReady(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Asker> asker(static_cast<Asker*>(data));
    GError* error = nullptr;
    // Dropping the client stops it.
    auto simple = GObjectRef<GClueSimple>::adopt(gclue_simple_new_finish(result, &error));
    GeoClueLocationProvider* provider = asker->get();
    if (!provider || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        // Gone, or given up on after the time ran out.
        g_clear_error(&error);
        return;
    }
    if (!simple) {
        LocationFailure failure{isRefusal(error), error ? error->message : "The location service failed."};
        g_clear_error(&error);
        provider->finish(failure);
        return;
    }
    GClueLocation* found = gclue_simple_get_location(simple.get());
    if (found)
        provider->finish(location(found));
    else
        provider->finish(LocationFailure{false, noFixInTime});
}

void GeoClueLocationProvider::finish(const LocationResult& result) {
    if (timeout_) g_source_remove(timeout_);
    timeout_ = 0;
    if (cancellable_) g_cancellable_cancel(std::exchange(cancellable_, {}).get());
    if (const auto* fix = std::get_if<Location>(&result)) last_ = *fix;
    std::vector<std::function<void(LocationResult)>> waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& done : waiting) done(result);
}

}  // namespace korvalin
