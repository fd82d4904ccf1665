#pragma once

#include <cstddef>
#include <optional>

#include "base/URL.h"

namespace korvalin {

class Browser;
class Downloads;
class UserDefaults;

// What a choice in the Settings window changes: the store, and for the two
// delays and the downloads folder the stored preferences, which launching
// reads back. Choosing what is already set changes and writes nothing, so
// showing the current values never writes.
class SettingsChoices {
public:
    SettingsChoices(Browser& browser, Downloads& downloads, UserDefaults& defaults);

    // Entries of the rules' tables, as the window shows them; none when the
    // current value is not in the table.
    std::optional<std::size_t> unloadDelayChoice() const;
    std::optional<std::size_t> reminderDelayChoice() const;
    // The active Space's period.
    std::optional<std::size_t> archivePeriodChoice() const;

    void chooseUnloadDelay(std::size_t entry);
    void chooseReminderDelay(std::size_t entry);
    // The active Space keeps it; it is no preference.
    void chooseArchivePeriod(std::size_t entry);
    void chooseDownloadsFolder(const URL& folder);

private:
    Browser& browser_;
    Downloads& downloads_;
    UserDefaults& defaults_;
};

}  // namespace korvalin
