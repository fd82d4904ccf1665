#pragma once

#include <optional>

#include "base/URL.h"

namespace korvalin {

class Browser;
class UserDefaults;

// The preference keys that the shell and the Settings window share, and the
// copying of the stored timing preferences into the main store at launch.
struct AppSettings {
    static constexpr const char* unloadDelayKey = "unloadDelay";
    static constexpr const char* reminderDelayKey = "reminderDelay";
    static constexpr const char* downloadsFolderKey = "downloadsFolder";
    static constexpr const char* confirmedMoveAcrossProfilesKey = "confirmedMoveAcrossProfiles";

    // Sets the store's unload and reminder delays from the stored ones. A delay
    // that is missing, not a number, or not a finite number above zero is
    // ignored and the store keeps its own value.
    static void restore(Browser& into, const UserDefaults& defaults);

    // The folder the user chose for downloads; none when none is stored.
    static std::optional<URL> downloadsFolder(const UserDefaults& defaults);
};

}  // namespace korvalin
