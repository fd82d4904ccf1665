/*
 * Keeps the posted notifications in step with the store's reminders by comparing the store with
 * what was last posted. start() first settles what changed while the program was closed, then each
 * relevant store change asks update_ for another run of follow() and recordCheck(). follow()
 * withdraws, posts or leaves alone per tab, and re-arms the single timer that makes the store
 * check its reminders. The recorded time marks how far due reminders have been dealt with, so the
 * next start knows where to resume.
 */
#include "platform/ReminderNotifications.h"

#include <algorithm>
#include <iterator>

#include "platform/NotificationCenter.h"
#include "store/Browser.h"

namespace korvalin {

namespace {

constexpr const char* identifierPrefix = "reminder ";
constexpr const char* titlePrefix = "Reminder: ";
constexpr const char* category = "Reminders";

}  // namespace

ReminderNotifications::ReminderNotifications(Browser& browser, NotificationCenter& center, ScheduleOnce scheduleOnce,
                                             CheckRecord record, Clock clock, Logger logger)
    : browser_(browser),
      center_(center),
      scheduleOnce_(std::move(scheduleOnce)),
      record_(std::move(record)),
      clock_(std::move(clock)),
      logger_(std::move(logger)),
      update_([this] {
          // The record takes the store's own check time rather than the clock, so it never runs
          // ahead of what the store has checked.
          follow(followedReminders());
          recordCheck(browser_.remindersCheckedAt());
      }) {}

// Both callbacks capture this, so they are cut before the members they use go away.
ReminderNotifications::~ReminderNotifications() {
    observation_.disconnect();
    dueTimer_.disconnect();
}

// The tab's ID alone makes the identifier, so a tab has at most one reminder notification and
// posting again replaces it.
std::string ReminderNotifications::identifier(const UUID& tabID) {
    return identifierPrefix + tabID.string();
}

std::optional<UUID> ReminderNotifications::tabID(const NotificationRequest& request) {
    auto found = request.userInfo.find(userInfoKey);
    if (found == request.userInfo.end()) return std::nullopt;
    return UUID::parse(found->second);
}

// Title and body stay empty because only the identifier and the user info can be recovered; that
// is enough for tabID() to find the tab.
std::optional<NotificationRequest> ReminderNotifications::requestOf(const std::string& identifier) {
    const std::string_view prefix = identifierPrefix;
    if (!identifier.starts_with(prefix)) return std::nullopt;
    std::optional<UUID> tab = UUID::parse(std::string_view(identifier).substr(prefix.size()));
    if (!tab) return std::nullopt;
    return NotificationRequest{identifier, "", "", {{userInfoKey, tab->string()}}, std::nullopt};
}

void ReminderNotifications::start() {
    // A repeated call must not leave two observers behind.
    observation_.disconnect();
    // The order matters: ended reminders go first, then the missed ones are shown, because
    // follow() skips everything that is already due.
    removeNotificationsOfEndedReminders();
    showRemindersDueWhileClosed();
    follow(followedReminders());
    observation_ = browser_.changed.connect([this](BrowserField field) {
        // What decides the list and which reminders are due.
        if (field == BrowserField::state || field == BrowserField::profiles ||
            field == BrowserField::remindersCheckedAt)
            update_.request();
    });
}

// Puts the store's groups into one list, keeping their order, for callers that don't care about
// grouping.
std::vector<Reminder> ReminderNotifications::followedReminders() const {
    std::vector<Reminder> flat;
    for (const ReminderGroup& group : browser_.reminders())
        flat.insert(flat.end(), group.reminders.begin(), group.reminders.end());
    return flat;
}

// tabIDs_ is still empty at start, so follow() could not notice reminders that ended earlier; the
// notification center is asked instead. Notifications without a tab ID are left alone, and the set
// holds a tab once even if it is both pending and delivered.
void ReminderNotifications::removeNotificationsOfEndedReminders() {
    std::set<UUID> ended;
    for (const auto& list : {center_.pending(), center_.delivered()})
        for (const NotificationRequest& request : list)
            if (std::optional<UUID> tab = tabID(request); tab && !browser_.reminder(*tab)) ended.insert(*tab);
    if (!ended.empty()) removeNotifications(ended);
}

void ReminderNotifications::showRemindersDueWhileClosed() {
    if (record_.load) recorded_ = record_.load();
    const Date now = clock_();
    // Shows what fell due after the recorded time and up to now. With a record of 10:00 and a
    // start at 12:00, a reminder for 10:00 is skipped, one for 12:00 is shown at once, and one for
    // 12:01 is left to follow(). Without a record nothing is shown.
    if (recorded_) {
        for (const Reminder& reminder : followedReminders())
            if (reminder.dueAt > *recorded_ && reminder.dueAt <= now)
                schedule({reminder.dueAt, reminder.tab.title()}, reminder.tab.id, std::nullopt);
    }
    // Only after the loop, since moving the record forward earlier would leave no span to search.
    recordCheck(now);
}

void ReminderNotifications::follow(const std::vector<Reminder>& reminders) {
    const Date now = clock_();
    std::set<UUID> ids;
    for (const Reminder& reminder : reminders) ids.insert(reminder.tab.id);
    std::set<UUID> ended;
    // Tabs followed last time but not now: {1, 2} before and {2, 3} now give {1}. Both inputs must
    // be sorted, which std::set ensures, and tabIDs_ may be replaced only afterwards.
    std::set_difference(tabIDs_.begin(), tabIDs_.end(), ids.begin(), ids.end(), std::inserter(ended, ended.end()));
    tabIDs_ = std::move(ids);
    if (!ended.empty()) removeNotifications(ended);

    std::map<UUID, Scheduled> next;
    for (const Reminder& reminder : reminders) {
        // A reminder already due keeps its shown notification and gets no new one.
        if (reminder.dueAt <= now) continue;
        Scheduled value{reminder.dueAt, reminder.tab.title()};
        // Posts only when the tab is new or its due time or title changed, so unrelated store
        // changes don't post again. The delay is at least one second: a reminder due in 0.2
        // seconds is posted with 1.0.
        auto known = scheduled_.find(reminder.tab.id);
        if (known == scheduled_.end() || known->second != value)
            schedule(value, reminder.tab.id, std::max(1.0, reminder.dueAt.secondsSince(now)));
        next.emplace(reminder.tab.id, std::move(value));
    }
    // Replacing the whole map also forgets ended and due reminders, so one that is later moved to
    // a future time counts as new.
    scheduled_ = std::move(next);
    scheduleCheck();
}

void ReminderNotifications::schedule(const Scheduled& value, const UUID& id, std::optional<double> delay) {
    NotificationRequest request{identifier(id), titlePrefix + value.title, "", {{userInfoKey, id.string()}}, delay};
    // A failed post is logged and goes no further, so the callers' loops still reach the remaining
    // reminders.
    try {
        center_.post(request);
    } catch (const std::exception& error) {
        logger_.error(category, std::string("Scheduling the notification of a Reminder failed: ") + error.what());
    }
}

void ReminderNotifications::scheduleCheck() {
    // At most one timer is pending; the old one may be set for a time that no longer applies.
    dueTimer_.disconnect();
    std::optional<Date> next = browser_.nextReminderDue();
    if (!next) return;
    // A due time already past gives a delay of 0 instead of a negative one. The timer fires once,
    // so its callback arms the next.
    dueTimer_ = scheduleOnce_(std::max(0.0, next->secondsSince(clock_())), [this] {
        browser_.checkReminders();
        scheduleCheck();
    });
}

void ReminderNotifications::removeNotifications(const std::set<UUID>& ids) {
    std::vector<std::string> identifiers;
    for (const UUID& id : ids) identifiers.push_back(identifier(id));
    center_.withdraw(identifiers);
}

void ReminderNotifications::recordCheck(Date at) {
    // Without a record the first call always stores one, giving later starts a time to compare
    // with.
    bool fellDue = !recorded_;
    for (const Reminder& reminder : followedReminders())
        if ((!recorded_ || reminder.dueAt > *recorded_) && reminder.dueAt <= at) fellDue = true;
    // The record moves only forward, and only when a reminder fell due since. From 10:00, a check
    // at 11:00 is saved if a reminder was due at 10:30; otherwise 10:00 stays and nothing is
    // written.
    if (!fellDue || (recorded_ && at <= *recorded_)) return;
    recorded_ = at;
    if (record_.save) record_.save(at);
}

}  // namespace korvalin
