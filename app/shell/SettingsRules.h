#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/DurationFormatter.h"
#include "common/AlertText.h"
#include "model/Profile.h"
#include "model/Space.h"
#include "shell/DefaultBrowser.h"

namespace korvalin {

// What the Settings window offers and says, apart from drawing it.
struct SettingsRules {
    // Seconds, in the order they are offered.
    static const std::vector<double>& unloadDelays();
    static const std::vector<double>& reminderDelays();
    static const std::vector<double>& archivePeriods();

    static std::vector<std::string> labels(const std::vector<double>& table, DurationFormatter::Units units);
    // The entry holding exactly `value`; none for a value the table lacks.
    static std::optional<std::size_t> choice(const std::vector<double>& table, double value);

    // "Used by Work, Home", "No Space uses it", with "Default Profile · " in
    // front for the default Profile.
    static std::string profileCaption(const Profile& profile, const std::vector<Space>& spaces);
    static std::string deleteTooltip(bool canDelete);
    // Asks to confirm deleting `profile`; its second button cancels.
    static AlertText deleteAlert(const Profile& profile);

    // The default-browser row's sentence; `Other` names the application.
    static std::string defaultBrowserText(const DefaultBrowser::Status& status);
    static bool offersMakeDefault(const DefaultBrowser::Status& status);
    // What the Settings window says under the default-browser row after a switch failed,
    static std::string makeDefaultFailureText(const std::string& reason);
    // and what the user can do about it.
    static std::string makeDefaultAdvice(const std::string& reason);
};

}  // namespace korvalin
