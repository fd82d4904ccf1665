#include <glib.h>
#include <gtest/gtest.h>
#include <sigc++/signal.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/ReminderNotifications.h"
#include "store/Browser.h"
#include "support/FakeNotificationCenter.h"
#include "support/TempFolder.h"

namespace korvalin {
namespace {

using apptest::TempFolder;

// One-shot timers that fire only when the test says so.
struct FakeTimers {
    struct Timer {
        double seconds;
        std::function<void()> fire;
        std::shared_ptr<sigc::signal<void()>> cut = std::make_shared<sigc::signal<void()>>();
        sigc::connection connection;
    };

    ReminderNotifications::ScheduleOnce schedule() {
        return [this](double seconds, std::function<void()> fire) {
            Timer timer{seconds, std::move(fire), std::make_shared<sigc::signal<void()>>(), {}};
            timer.connection = timer.cut->connect([] {});
            all.push_back(timer);
            return timer.connection;
        };
    }
    std::vector<Timer> armed() const {
        std::vector<Timer> result;
        for (const Timer& timer : all)
            if (timer.connection.connected()) result.push_back(timer);
        return result;
    }
    void fireArmed() {
        std::vector<Timer> now = armed();
        for (Timer& timer : now) {
            timer.connection.disconnect();
            timer.fire();
        }
    }

    std::vector<Timer> all;
};

class ReminderNotificationsTest : public ::testing::Test {
protected:
    ReminderNotificationsTest() {
        browser = Browser::open(folder / "app.sqlite", [this] { return now; });
        browser->setReminderDelay(600);
        a = browser->openTab(*URL::parse("https://a.example/"));
        b = browser->openTab(*URL::parse("https://b.example/"));
        browser->tabTitleDidChange(a, "Alpha");
        browser->tabTitleDidChange(b, "Beta");
        // A third tab is visible: showing a tab would clear its reminder.
        browser->openTab(*URL::parse("https://c.example/"));
    }

    ReminderNotifications& start() {
        notifications = std::make_unique<ReminderNotifications>(
            *browser, center, timers.schedule(),
            ReminderNotifications::CheckRecord{[this] { return record; }, [this](Date at) { record = at; }},
            [this] { return now; }, Logger([](LogLevel, std::string_view, std::string_view) {}));
        notifications->start();
        return *notifications;
    }
    // Lets the coalesced follow run.
    static void settle() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    std::vector<std::string> identifiers(const std::vector<NotificationRequest>& requests) const {
        std::vector<std::string> result;
        for (const NotificationRequest& request : requests) result.push_back(request.identifier);
        return result;
    }

    TempFolder folder;
    Date now{800000000};
    std::unique_ptr<Browser> browser;
    UUID a = UUID::random();
    UUID b = UUID::random();
    FakeNotificationCenter center;
    FakeTimers timers;
    std::optional<Date> record;
    std::unique_ptr<ReminderNotifications> notifications;
};

TEST_F(ReminderNotificationsTest, SchedulesEachFutureReminderWithOneTimerAtTheNextDueTime) {
    browser->setReminder(a);
    browser->setReminder(b);
    start();

    // Two reminders at one moment: two notifications, one timer.
    ASSERT_EQ(center.pending().size(), 2u);
    const NotificationRequest expected{"reminder " + a.string(), "Reminder: Alpha", "",
                                       {{"reminderTabID", a.string()}}, 600.0};
    EXPECT_EQ(center.request("reminder " + a.string()), expected);
    EXPECT_EQ(center.request("reminder " + b.string())->title, "Reminder: Beta");
    ASSERT_EQ(timers.armed().size(), 1u);
    EXPECT_EQ(timers.armed()[0].seconds, 600);

    // At the due time the timer makes both due in the store; no timer is left.
    now = now.adding(600);
    timers.fireArmed();
    EXPECT_EQ(browser->dueReminderCount(), 2);
    settle();
    EXPECT_TRUE(timers.armed().empty());
    // Due ones keep their notification and get no new one.
    EXPECT_EQ(center.posted().size(), 2u);
}

TEST_F(ReminderNotificationsTest, AReminderUnderASecondAwayWaitsOneSecond) {
    browser->setReminderDelay(0.25);
    browser->setReminder(a);
    start();
    ASSERT_EQ(center.pending().size(), 1u);
    EXPECT_EQ(center.pending()[0].delay, 1.0);
}

TEST_F(ReminderNotificationsTest, FollowsRemovalsAndTitleChangesOfTheStore) {
    browser->setReminder(a);
    browser->setReminder(b);
    start();

    // Removed before it is due: its waiting notification goes.
    browser->removeReminder(a);
    settle();
    EXPECT_EQ(identifiers(center.pending()), std::vector<std::string>{"reminder " + b.string()});

    // A new title posts it again with that title; a change elsewhere posts nothing.
    browser->tabTitleDidChange(b, "Beta 2");
    settle();
    EXPECT_EQ(center.request("reminder " + b.string())->title, "Reminder: Beta 2");
    const std::size_t posted = center.posted().size();
    browser->openTab(*URL::parse("https://d.example/"));
    settle();
    EXPECT_EQ(center.posted().size(), posted);

    // A shown notification goes when its tab is shown (which clears the reminder).
    center.deliverPending();
    browser->showTab(b);
    settle();
    EXPECT_TRUE(center.delivered().empty());
}

TEST_F(ReminderNotificationsTest, PastDueRemindersGetNothingAndNoNextDueArmsNoTimer) {
    browser->setReminder(a);
    now = now.adding(601);
    browser->checkReminders();
    record = now;  // the previous run got this far
    start();
    EXPECT_TRUE(center.posted().empty());
    EXPECT_TRUE(timers.armed().empty());
}

TEST_F(ReminderNotificationsTest, RemindersThatFellDueWhileClosedAreShownOnceAtStart) {
    browser->setReminder(a);          // due at +600
    browser->setReminderDelay(100);
    browser->setReminder(b);          // due at +100
    const Date previousRun = now.adding(200);
    record = previousRun;             // the last run ended after b fell due
    now = now.adding(1000);

    start();
    // Only a fell due after the last run: shown at once; b was shown then.
    ASSERT_EQ(center.delivered().size(), 1u);
    EXPECT_EQ(center.delivered()[0].identifier, "reminder " + a.string());
    EXPECT_EQ(center.delivered()[0].delay, std::nullopt);
    EXPECT_EQ(record, now);

    // Later follows keep the usual rule: nothing is posted again.
    browser->checkReminders();
    settle();
    EXPECT_EQ(center.posted().size(), 1u);

    // The next start finds the record moved on.
    notifications.reset();
    FakeNotificationCenter fresh;
    ReminderNotifications again(*browser, fresh, timers.schedule(),
                                {[this] { return record; }, [this](Date at) { record = at; }}, [this] { return now; });
    again.start();
    EXPECT_TRUE(fresh.posted().empty());
}

TEST_F(ReminderNotificationsTest, StartWithdrawsOnlyRemindersThatEnded) {
    browser->setReminder(b);
    center.post({"reminder " + a.string(), "Reminder: Alpha", "", {{"reminderTabID", a.string()}}, std::nullopt});
    center.post({"page a.example id 1", "Hello", "", {{"tabID", a.string()}}, std::nullopt});
    start();
    EXPECT_EQ(identifiers(center.delivered()), std::vector<std::string>{"page a.example id 1"});
    EXPECT_EQ(identifiers(center.pending()), std::vector<std::string>{"reminder " + b.string()});
}

TEST(ReminderNotificationRequests, TabIDComesOnlyFromAReminderTabUUID) {
    const UUID tab = UUID::random();
    const struct {
        std::map<std::string, std::string> userInfo;
        std::optional<UUID> tabID;
    } cases[] = {
        {{{"reminderTabID", tab.string()}}, tab},
        {{{"reminderTabID", "not a UUID"}}, std::nullopt},
        {{{"tabID", tab.string()}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& each : cases)
        EXPECT_EQ(ReminderNotifications::tabID({"x", "", "", each.userInfo, std::nullopt}), each.tabID);

    // An identifier of an earlier run still names its tab.
    EXPECT_EQ(ReminderNotifications::tabID(*ReminderNotifications::requestOf("reminder " + tab.string())), tab);
    EXPECT_EQ(ReminderNotifications::requestOf("reminder x"), std::nullopt);
    EXPECT_EQ(ReminderNotifications::requestOf("page x id " + tab.string()), std::nullopt);
}

}  // namespace
}  // namespace korvalin
