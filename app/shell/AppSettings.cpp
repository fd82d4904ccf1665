#include "shell/AppSettings.h"

#include <cmath>

#include "platform/UserDefaults.h"
#include "store/Browser.h"

namespace korvalin {

namespace {

// A zero, negative, infinite or NaN delay would unload tabs or fire reminders
// at once or never; such a stored value is treated as absent.
std::optional<double> storedDelay(const UserDefaults& defaults, const char* key) {
    std::optional<double> seconds = defaults.doubleValue(key);
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return std::nullopt;
    return seconds;
}

}  // namespace

void AppSettings::restore(Browser& into, const UserDefaults& defaults) {
    if (auto seconds = storedDelay(defaults, unloadDelayKey)) into.setUnloadDelay(*seconds);
    if (auto seconds = storedDelay(defaults, reminderDelayKey)) into.setReminderDelay(*seconds);
}

std::optional<URL> AppSettings::downloadsFolder(const UserDefaults& defaults) {
    return defaults.urlValue(downloadsFolderKey);
}

}  // namespace korvalin
