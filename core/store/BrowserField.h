#pragma once

namespace korvalin {

// The observed fields of a Browser store. Observers are told which field
// changed once the public operation that changed it has finished.
enum class BrowserField {
    profiles,
    state,
    loadedTabIDs,
    archives,
    pageZooms,
    sitePermissions,
    extensions,
    loadingProgress,
    unloadDelay,
    reminderDelay,
    remindersCheckedAt,
    saveFailure,
    // Not a field: stays last, so it counts the fields above.
    count,
};

inline constexpr int browserFieldCount = static_cast<int>(BrowserField::count);
// The store keeps the fields still to announce as bits of an unsigned.
static_assert(browserFieldCount <= 32);

}  // namespace korvalin
