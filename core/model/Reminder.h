#pragma once

#include "base/Date.h"
#include "base/UUID.h"
#include "model/Tab.h"

namespace korvalin {

// A tab that carries a reminder time, as the reminders list shows it.
struct Reminder {
    Tab tab;         // with its current title, address and favicon
    Date dueAt{};    // the tab's reminder time
    bool isDue = false;  // had fallen due at the store's last reminder check

    const UUID& id() const { return tab.id; }

    friend bool operator==(const Reminder&, const Reminder&) = default;
};

}  // namespace korvalin
