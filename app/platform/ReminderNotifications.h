#pragma once

#include <sigc++/connection.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/Log.h"
#include "base/UUID.h"
#include "common/IdleUpdate.h"
#include "model/Reminder.h"
#include "platform/NotificationRequest.h"

namespace korvalin {

class Browser;
class NotificationCenter;

// Turns the main store's reminders into desktop notifications, each shown at
// its reminder's due time, and keeps a timer at the next due time so that the
// store makes reminders due exactly then. Main thread only.
class ReminderNotifications {
public:
    // Calls `fire` once after `seconds` on the main loop, unless the connection is cut first.
    using ScheduleOnce = std::function<sigc::connection(double seconds, std::function<void()> fire)>;
    // Where the time up to which due reminders were notified is kept between
    // runs: nothing shows a reminder that falls due while the browser is closed.
    struct CheckRecord {
        std::function<std::optional<Date>()> load;
        std::function<void(Date)> save;
    };

    static constexpr const char* userInfoKey = "reminderTabID";

    ReminderNotifications(Browser& browser, NotificationCenter& center, ScheduleOnce scheduleOnce,
                          CheckRecord record, Clock clock = systemClock(), Logger logger = Logger());
    ~ReminderNotifications();
    ReminderNotifications(const ReminderNotifications&) = delete;
    ReminderNotifications& operator=(const ReminderNotifications&) = delete;

    // Once, when launching has finished: withdraws what ended while the
    // browser was closed, shows at once the reminders that fell due
    // meanwhile, then follows the store.
    void start();

    // The tab of a reminder's notification; none for any other notification.
    static std::optional<UUID> tabID(const NotificationRequest& request);
    static std::string identifier(const UUID& tabID);
    // The request a reminder's identifier stands for: a click can come for a
    // notification an earlier run posted, and the identifier names its tab.
    static std::optional<NotificationRequest> requestOf(const std::string& identifier);

private:
    struct Scheduled {
        Date dueAt;
        std::string title;
        friend bool operator==(const Scheduled&, const Scheduled&) = default;
    };

    std::vector<Reminder> followedReminders() const;
    void removeNotificationsOfEndedReminders();
    void showRemindersDueWhileClosed();
    void follow(const std::vector<Reminder>& reminders);
    void schedule(const Scheduled& value, const UUID& id, std::optional<double> delay);
    void scheduleCheck();
    void removeNotifications(const std::set<UUID>& ids);
    // Keeps the time `at` when a reminder fell due since the kept one.
    void recordCheck(Date at);

    Browser& browser_;
    NotificationCenter& center_;
    ScheduleOnce scheduleOnce_;
    CheckRecord record_;
    Clock clock_;
    Logger logger_;
    std::optional<Date> recorded_;
    std::set<UUID> tabIDs_;
    std::map<UUID, Scheduled> scheduled_;
    sigc::connection observation_;
    sigc::connection dueTimer_;
    // The store announces each field on its own: one follow per main-loop turn.
    IdleUpdate update_;
};

}  // namespace korvalin
