/*
 * Holds the fixed tables of durations and builds the sentences the settings show, without touching
 * widgets or stored state. A table's order is the contract between its users: labels and choice
 * both go by position, so an index into one is an index into the other. The remaining functions
 * turn a Profile, a status or a failure reason into text.
 */
#include "shell/SettingsRules.h"

#include <algorithm>

namespace korvalin {

const std::vector<double>& SettingsRules::unloadDelays() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid. Inserting or reordering values moves the positions that pickers show.
    static const std::vector<double> table{300, 900, 1800, 3600, 7200, 14400};
    return table;
}

const std::vector<double>& SettingsRules::reminderDelays() {
    static const std::vector<double> table{600, 900, 1800, 3600};
    return table;
}

const std::vector<double>& SettingsRules::archivePeriods() {
    static const std::vector<double> table{43200, 86400, 604800, 2592000, 7776000};
    return table;
}

std::vector<std::string> SettingsRules::labels(const std::vector<double>& table, DurationFormatter::Units units) {
    std::vector<std::string> labels;
    for (double seconds : table) labels.push_back(DurationFormatter::string(seconds, units));
    return labels;
}

std::optional<std::size_t> SettingsRules::choice(const std::vector<double>& table, double value) {
    // The comparison is exact, with no nearest match: in the unload table 1800 gives 2, while 1000
    // gives none. Whole seconds are held exactly in a double, so these entries compare reliably.
    auto found = std::find(table.begin(), table.end(), value);
    if (found == table.end()) return std::nullopt;
    return static_cast<std::size_t>(found - table.begin());
}

std::string SettingsRules::profileCaption(const Profile& profile, const std::vector<Space>& spaces) {
    std::string caption;
    if (spaces.empty()) {
        caption = "No Space uses it";
    } else {
        caption = "Used by ";
        for (std::size_t index = 0; index < spaces.size(); ++index) {
            if (index > 0) caption += ", ";
            caption += spaces[index].name;
        }
    }
    return profile.isDefault ? "Default Profile · " + caption : caption;
}

std::string SettingsRules::deleteTooltip(bool canDelete) {
    return canDelete ? "Delete this Profile and its data" : "Spaces still use it";
}

// The button order matters: the caller deletes only on answer 0, which is "Delete Profile".
AlertText SettingsRules::deleteAlert(const Profile& profile) {
    return AlertText{"Delete the Profile “" + profile.name + "”?",
                     "Its logins, website data, History, Archive, Favorites and Extensions are deleted.",
                     {"Delete Profile", "Cancel"},
                     0};
}

std::string SettingsRules::defaultBrowserText(const DefaultBrowser::Status& status) {
    if (std::holds_alternative<DefaultBrowser::Korvalin>(status)) return "Korvalin is your default browser";
    if (const auto* other = std::get_if<DefaultBrowser::Other>(&status))
        return other->app.displayName + " is your default browser";
    // Reached by a status that is neither Korvalin nor another known application.
    return "No browser is your default";
}

std::string SettingsRules::makeDefaultFailureText(const std::string& reason) {
    return "Korvalin couldn't become the default browser: " + reason;
}

std::string SettingsRules::makeDefaultAdvice(const std::string& reason) {
    // The desktop can name only an application whose desktop entry it finds.
    if (reason.find("desktop entry") != std::string::npos)
        return "Install Korvalin with its desktop entry (cmake --install puts it in the applications folder), "
               "then press Make Default again.";
    return "Press Make Default to try again, or choose Korvalin as the web browser in your desktop's "
           "Default Applications settings.";
}

bool SettingsRules::offersMakeDefault(const DefaultBrowser::Status& status) {
    return !std::holds_alternative<DefaultBrowser::Korvalin>(status);
}

}  // namespace korvalin
