#include <functional>
#include <limits>

#include "support/StoreFixture.h"

using namespace korvalin;
using namespace korvalin::storetest;

namespace {

// Profiles home (default) and work. Space A (home, active): pinned p, then a1
// (visible) and split s1|s2. Space B (work): b1. Favorites: home fh, work fw.
// No reminders; the reminder delay is 600 seconds once the store is open.
struct BrowserRemindersTest : StoreTest {
    Profile home{UUID::random(), "Default", true};
    Profile work{UUID::random(), "Work", false};
    Tab p = makePinnedTab("https://p.example/");
    Tab a1 = makeTab("https://a1.example/");
    Tab s1 = makeTab("https://s1.example/");
    Tab s2 = makeTab("https://s2.example/");
    Tab b1 = makeTab("https://b1.example/");
    Tab fh = makePinnedTab("https://fh.example/");
    Tab fw = makePinnedTab("https://fw.example/");
    Split split = makeSplit({s1, s2});
    Space a = makeSpace(home.id, "A");
    Space b = makeSpace(work.id, "B");

    void SetUp() override {
        a.pinnedItems = {tabItem(p)};
        a.unpinnedItems = {tabItem(a1), SidebarItem::split(split)};
        a.visibleItemID = a1.id;
        b.unpinnedItems = {tabItem(b1)};
        BrowserState state = makeState(a);
        state.spaces.push_back(b);
        state.favorites[home.id] = {fh};
        state.favorites[work.id] = {fw};
        seed({home, work}, state);
    }

    Browser& start() {
        Browser& store = open();
        store.setReminderDelay(600);
        takeChanges();
        return store;
    }

    std::optional<Date> reminderOf(const UUID& id) const { return anyTab(browser->state(), id)->reminder; }

    static std::vector<UUID> reminderIDs(const ReminderGroup& group) {
        std::vector<UUID> ids;
        for (const Reminder& reminder : group.reminders) ids.push_back(reminder.id());
        return ids;
    }
};

}  // namespace

TEST_F(BrowserRemindersTest, AReminderFallsDueOnlyAtACheckAtOrAfterItsTime) {
    Browser& store = start();
    EXPECT_EQ(store.remindersCheckedAt(), now);
    const Date dueAt = now.adding(600);
    store.setReminder(s2.id);
    EXPECT_EQ(store.reminder(s2.id), (Reminder{anyTab(store.state(), s2.id).value(), dueAt, false}));

    // However much time passes, it waits for a check.
    advance(100'000);
    EXPECT_FALSE(store.reminder(s2.id)->isDue);
    EXPECT_EQ(store.dueReminderCount(), 0);
    EXPECT_EQ(store.nextReminderDue(), dueAt);

    // A check exactly at its time makes it due, and no longer the next one.
    now = dueAt;
    takeChanges();
    store.checkReminders();
    EXPECT_EQ(takeChanges(), std::vector<BrowserField>{BrowserField::remindersCheckedAt});
    EXPECT_TRUE(store.reminder(s2.id)->isDue);
    EXPECT_EQ(store.dueReminderCount(), 1);
    EXPECT_EQ(store.nextReminderDue(), std::nullopt);
    store.checkReminders();
    EXPECT_TRUE(takeChanges().empty());

    // Setting again replaces it with a pending one; favorites count as well.
    store.setReminder(s2.id);
    store.setReminder(fw.id);
    EXPECT_EQ(reminderOf(s2.id), now.adding(600));
    EXPECT_EQ(store.dueReminderCount(), 0);
    now = now.adding(600);
    store.checkReminders();
    EXPECT_EQ(store.dueReminderCount(), 2);
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserRemindersTest, SetReminderReachesEveryTabOfTheStateAndIsStored) {
    Browser& store = start();
    // A pinned tab, a split's member, a tab of another space and a favorite of
    // another Profile, each at its own time.
    const std::vector<UUID> tabs{p.id, s1.id, b1.id, fw.id};
    std::vector<Date> dueAt;
    for (const UUID& id : tabs) {
        advance(10);
        store.setReminder(id);
        dueAt.push_back(now.adding(600));
        EXPECT_EQ(reminderOf(id), dueAt.back());
        EXPECT_EQ(store.reminder(id)->dueAt, dueAt.back());
    }
    EXPECT_FALSE(reminderOf(s2.id).has_value());
    EXPECT_EQ(store.nextReminderDue(), dueAt.front());

    Browser& restarted = open();
    for (std::size_t i = 0; i < tabs.size(); ++i) EXPECT_EQ(reminderOf(tabs[i]), dueAt[i]);
    // Times that passed while the store was closed count as checked at start.
    EXPECT_EQ(restarted.dueReminderCount(), 0);
    now = dueAt.back();
    Browser& later = open();
    EXPECT_EQ(later.dueReminderCount(), 4);
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserRemindersTest, IDsThatNameNoTabChangeAndWriteNothing) {
    Browser& store = start();
    const BrowserState state = store.state();
    WriteWatch appWrites(appDatabase());
    const UUID unknown = UUID::random();
    // A split's own ID names no tab; a1 has no reminder to remove.
    const std::vector<std::function<void()>> operations{
        [&] { store.setReminder(unknown); },     [&] { store.removeReminder(unknown); },
        [&] { store.toggleReminder(unknown); },  [&] { store.setReminder(split.id); },
        [&] { store.toggleReminder(split.id); }, [&] { store.removeReminder(a1.id); },
        [&] { store.clearReminders(); },
    };
    for (const auto& operation : operations) operation();
    EXPECT_EQ(store.state(), state);
    EXPECT_TRUE(takeChanges().empty());
    EXPECT_FALSE(appWrites.wroteSinceLastAsked());
    EXPECT_EQ(store.reminder(unknown), std::nullopt);
    EXPECT_EQ(store.reminder(split.id), std::nullopt);
    EXPECT_EQ(store.reminder(a1.id), std::nullopt);
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserRemindersTest, ToggleReminderSetsOneAndRemovesItAgain) {
    Browser& store = start();
    store.toggleReminder(fh.id);
    EXPECT_EQ(reminderOf(fh.id), now.adding(600));
    store.toggleReminder(fh.id);
    EXPECT_FALSE(reminderOf(fh.id).has_value());

    store.setReminder(b1.id);
    store.removeReminder(b1.id);
    EXPECT_FALSE(reminderOf(b1.id).has_value());
    EXPECT_FALSE(anyTab(open().state(), b1.id)->reminder.has_value());
}

TEST_F(BrowserRemindersTest, PrivateWindowSetsNoReminders) {
    Browser& store = openPrivate();
    const UUID id = store.openTab(url("https://private.example/"));
    const BrowserState state = store.state();
    takeChanges();

    store.setReminder(id);
    store.toggleReminder(id);
    EXPECT_EQ(store.state(), state);
    EXPECT_EQ(store.reminder(id), std::nullopt);
    EXPECT_TRUE(takeChanges().empty());
}

TEST_F(BrowserRemindersTest, GroupsListFavoritesThenSpacesEachSortedByItsEarliestReminder) {
    Browser& store = start();
    EXPECT_TRUE(store.reminders().empty());
    EXPECT_EQ(store.dueReminderCount(), 0);
    EXPECT_EQ(store.nextReminderDue(), std::nullopt);

    // b1 first; then s2, s1 and fh at one time; p last. Only home's favorites
    // have reminders, yet with two Profiles the group carries its name.
    const Date t = now;
    store.setReminder(b1.id);
    advance(50);
    store.setReminder(s2.id);
    store.setReminder(s1.id);
    store.setReminder(fh.id);
    advance(100);
    store.setReminder(p.id);
    now = t.adding(650);
    store.checkReminders();

    const std::vector<ReminderGroup> groups = store.reminders();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].id, b.id);
    EXPECT_EQ(groups[0].name, "B");
    EXPECT_EQ(reminderIDs(groups[0]), std::vector<UUID>{b1.id});
    // Equal first times keep the favorites before the spaces.
    EXPECT_EQ(groups[1].id, home.id);
    EXPECT_EQ(groups[1].name, "Favorites (Default)");
    EXPECT_EQ(groups[2].id, a.id);
    EXPECT_EQ(groups[2].name, "A");
    // Earliest first; equal times keep the split's order.
    EXPECT_EQ(reminderIDs(groups[2]), (std::vector<UUID>{s1.id, s2.id, p.id}));
    const std::vector<Reminder>& inA = groups[2].reminders;
    EXPECT_EQ(inA[0].dueAt, t.adding(650));
    EXPECT_TRUE(inA[0].isDue && inA[1].isDue);
    EXPECT_FALSE(inA[2].isDue);
    EXPECT_EQ(inA[2].tab, anyTab(store.state(), p.id));
    EXPECT_EQ(store.dueReminderCount(), 4);
    EXPECT_EQ(store.nextReminderDue(), t.adding(750));
}

TEST_F(BrowserRemindersTest, WithOneProfileTheFavoritesGroupIsNamedFavorites) {
    Space only = makeSpace(home.id, "Only");
    BrowserState state = makeState(only);
    fh.reminder = Date{1};
    state.favorites[home.id] = {fh};
    std::filesystem::remove_all(folder / "Data");
    seed({home}, state);

    Browser& store = open();
    ASSERT_EQ(store.reminders().size(), 1u);
    EXPECT_EQ(store.reminders()[0], (ReminderGroup{home.id, "Favorites", {Reminder{fh, Date{1}, true}}}));
}

TEST_F(BrowserRemindersTest, ClearRemindersClearsEveryReminderInOneSave) {
    Browser& store = start();
    for (const UUID& id : {fh.id, fw.id, s1.id, b1.id}) store.setReminder(id);
    refuse(appDatabase(), "INSERT", "favorite");
    takeChanges();

    store.clearReminders();
    EXPECT_TRUE(store.reminders().empty());
    EXPECT_EQ(takeChanges(), (std::vector<BrowserField>{BrowserField::state, BrowserField::saveFailure}));
    // One save: a save per tab would have failed once for each.
    EXPECT_EQ(errors(), std::vector<std::string>{"Saving the Spaces and Favorites failed: refused"});

    allow(appDatabase(), "INSERT", "favorite");
    logged.clear();
    store.setReminder(a1.id);
    store.clearReminders();
    Browser& restarted = open();
    for (const Tab& tab : restarted.state().tabs()) EXPECT_FALSE(tab.reminder.has_value());
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserRemindersTest, ADelayThatGivesNoFiniteTimeSetsNothing) {
    for (double delay : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(delay);
        Browser& store = start();
        store.setReminderDelay(delay);
        store.setReminder(s1.id);
        store.toggleReminder(s2.id);
        EXPECT_FALSE(reminderOf(s1.id).has_value());
        EXPECT_FALSE(reminderOf(s2.id).has_value());
    }
}
