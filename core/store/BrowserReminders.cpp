/*
 * Sets, lists and counts reminders, which are stored in the tabs themselves as an optional due
 * time. Whether one is due is measured against remindersCheckedAt_ and not the clock, so the list,
 * the count and the next due time agree with each other. A reminder whose time has passed
 * therefore turns due only when checkReminders moves that time forward.
 */
#include <algorithm>
#include <cmath>

#include "store/Browser.h"
#include "store/BrowserPublication.h"

namespace korvalin {

namespace {

// The reminder of a tab that has one, due when its time is not after the last check.
Reminder reminderOf(const Tab& tab, Date checkedAt) {
    // The tab must have a reminder, as it is dereferenced without a test. One set for 10:00 is due
    // after a check at 10:00, but not after one at 9:59.
    return Reminder{tab, *tab.reminder, *tab.reminder <= checkedAt};
}

bool earlier(const Reminder& a, const Reminder& b) {
    return a.dueAt < b.dueAt;
}

}  // namespace

void Browser::setReminder(const UUID& givenID) {
    Publication publication(*this);
    // A private browser takes no reminders; the call has no effect.
    if (isPrivate_) return;
    const UUID id = givenID;
    const Date dueAt = now_().adding(reminderDelay_);
    // A due time that is not finite never falls due; one that is not a number
    // is also lost on saving and breaks the sorting of the reminders list.
    if (!std::isfinite(dueAt.secondsSinceReferenceDate)) return;
    updateTab(id, [dueAt](Tab& tab) { tab.reminder = dueAt; });
}

void Browser::removeReminder(const UUID& givenID) {
    Publication publication(*this);
    const UUID id = givenID;
    updateTab(id, [](Tab& tab) { tab.reminder.reset(); });
}

void Browser::toggleReminder(const UUID& givenID) {
    Publication publication(*this);
    const UUID id = givenID;
    // Asks whether a reminder exists, not whether it is due, so toggling a due one removes it.
    if (reminder(id)) {
        removeReminder(id);
    } else {
        setReminder(id);
    }
}

std::optional<Reminder> Browser::reminder(const UUID& ofTab) const {
    std::optional<Reminder> result;
    bool found = false;
    state_.forEachTab([&](const Tab& tab) {
        // The first tab with this ID settles the answer, even if it has no reminder.
        if (found || tab.id != ofTab) return;
        found = true;
        if (tab.reminder) result = reminderOf(tab, remindersCheckedAt_);
    });
    return result;
}

void Browser::clearReminders() {
    Publication publication(*this);
    changeState([](BrowserState& s) {
        for (const Tab& tab : s.tabs()) {
            if (tab.reminder) s.updateTab(tab.id, [](Tab& t) { t.reminder.reset(); });
        }
    });
}

std::vector<ReminderGroup> Browser::reminders() const {
    std::vector<ReminderGroup> groups;
    auto add = [&](const UUID& id, std::string name, const std::vector<Tab>& tabs) {
        ReminderGroup group{id, std::move(name), {}};
        for (const Tab& tab : tabs) {
            if (tab.reminder) group.reminders.push_back(reminderOf(tab, remindersCheckedAt_));
        }
        // Groups without reminders are left out, which lets the sorting of groups below call
        // front() on each one.
        if (group.reminders.empty()) return;
        // Must come before the groups are sorted, since front() has to be the earliest. Reminders
        // at 12:00 and 9:00 become 9:00, 12:00, and that group then follows one starting at 8:00.
        // Equal times keep the tabs' order.
        std::stable_sort(group.reminders.begin(), group.reminders.end(), earlier);
        groups.push_back(std::move(group));
    };
    for (const Profile& profile : profiles_) {
        // The Profile's name is added only when several Favorites groups could be confused.
        std::string name = profiles_.size() < 2 ? "Favorites" : "Favorites (" + profile.name + ")";
        auto favorites = state_.favorites.find(profile.id);
        add(profile.id, std::move(name), favorites == state_.favorites.end() ? std::vector<Tab>{} : favorites->second);
    }
    for (const Space& space : state_.spaces) add(space.id, space.name, space.sidebarTabs());
    std::stable_sort(groups.begin(), groups.end(), [](const ReminderGroup& a, const ReminderGroup& b) {
        return earlier(a.reminders.front(), b.reminders.front());
    });
    return groups;
}

int Browser::dueReminderCount() const {
    int count = 0;
    state_.forEachTab([&](const Tab& tab) {
        if (tab.reminder && *tab.reminder <= remindersCheckedAt_) ++count;
    });
    return count;
}

std::optional<Date> Browser::nextReminderDue() const {
    std::optional<Date> next;
    state_.forEachTab([&](const Tab& tab) {
        // Strictly later than the last check, the opposite of the test in dueReminderCount, so a
        // due reminder is never also the next one.
        if (tab.reminder && *tab.reminder > remindersCheckedAt_ && (!next || *tab.reminder < *next))
            next = tab.reminder;
    });
    return next;
}

void Browser::checkReminders() {
    Publication publication(*this);
    assign(BrowserField::remindersCheckedAt, remindersCheckedAt_, now_());
}

}  // namespace korvalin
