/*
 * Callbacks queue in waiting_ until finish gives them all one result, called by the test or by the
 * single idle source that requestLocation adds when automatic_ is set.
 */
#include "support/FakeLocationProvider.h"

#include <glib.h>

namespace korvalin {

FakeLocationProvider::~FakeLocationProvider() {
    if (idle_) g_source_remove(idle_);
}

void FakeLocationProvider::requestLocation(std::function<void(LocationResult)> done) {
    ++requestCount_;
    waiting_.push_back(std::move(done));
    if (!automatic_ || idle_) return;
    idle_ = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* self = static_cast<FakeLocationProvider*>(data);
            // Cleared first, so a request made inside a callback can schedule another turn.
            self->idle_ = 0;
            if (self->automatic_) self->finish(*self->automatic_);
            return G_SOURCE_REMOVE;
        },
        this);
}

void FakeLocationProvider::finish(const LocationResult& result) {
    if (const auto* location = std::get_if<Location>(&result)) last_ = *location;
    // Emptied before the calls, so a callback may request again without changing the list being
    // walked.
    std::vector<std::function<void(LocationResult)>> waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& done : waiting) done(result);
}

}  // namespace korvalin
