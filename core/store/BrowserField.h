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
};

inline constexpr int browserFieldCount = 12;

}  // namespace korvalin
