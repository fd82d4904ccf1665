/*
 * Translates between positions in the rule tables and the seconds the store holds. The reading
 * methods search a table for the current value. The choosing methods refuse a position past the
 * table's end or a value already set, then update the store first and the preferences second.
 */
#include "shell/SettingsChoices.h"

#include "downloads/Downloads.h"
#include "platform/UserDefaults.h"
#include "shell/AppSettings.h"
#include "shell/SettingsRules.h"
#include "store/Browser.h"

namespace korvalin {

SettingsChoices::SettingsChoices(Browser& browser, Downloads& downloads, UserDefaults& defaults)
    : browser_(browser), downloads_(downloads), defaults_(defaults) {}

std::optional<std::size_t> SettingsChoices::unloadDelayChoice() const {
    return SettingsRules::choice(SettingsRules::unloadDelays(), browser_.unloadDelay());
}

std::optional<std::size_t> SettingsChoices::reminderDelayChoice() const {
    return SettingsRules::choice(SettingsRules::reminderDelays(), browser_.reminderDelay());
}

std::optional<std::size_t> SettingsChoices::archivePeriodChoice() const {
    return SettingsRules::choice(SettingsRules::archivePeriods(), browser_.activeSpace().archivePeriod);
}

void SettingsChoices::chooseUnloadDelay(std::size_t entry) {
    const auto& table = SettingsRules::unloadDelays();
    // Entry 2 stands for 1800 seconds and goes on unless that is already the delay; entry 6 is
    // past the six values and is ignored. The size test must come first, as it guards the table
    // lookup.
    if (entry >= table.size() || table[entry] == browser_.unloadDelay()) return;
    browser_.setUnloadDelay(table[entry]);
    // The value is read back from the store, so the preference holds what the store kept, even if
    // that differs from the table's.
    defaults_.setDouble(AppSettings::unloadDelayKey, browser_.unloadDelay());
}

void SettingsChoices::chooseReminderDelay(std::size_t entry) {
    const auto& table = SettingsRules::reminderDelays();
    if (entry >= table.size() || table[entry] == browser_.reminderDelay()) return;
    browser_.setReminderDelay(table[entry]);
    defaults_.setDouble(AppSettings::reminderDelayKey, browser_.reminderDelay());
}

void SettingsChoices::chooseArchivePeriod(std::size_t entry) {
    const auto& table = SettingsRules::archivePeriods();
    if (entry >= table.size() || table[entry] == browser_.activeSpace().archivePeriod) return;
    browser_.setArchivePeriod(table[entry]);
}

void SettingsChoices::chooseDownloadsFolder(const URL& folder) {
    downloads_.setChosenFolder(folder);
    defaults_.setURL(AppSettings::downloadsFolderKey, folder);
}

}  // namespace korvalin
