/*
 * Runs command bar searches against the store and checks the three lists of an answer: open tabs,
 * archived items and History entries. The answer comes through a callback that GLib's main context
 * delivers after search() has returned; start() clears the stored answer and sends the query, and
 * wait() turns the context until the answer is there. Tests put their data into the files first,
 * through write(), visit() and seedArchive(), and then call open().
 */
#include <glib.h>

#include <optional>
#include <string>
#include <vector>

#include "model/CommandBarResults.h"
#include "support/StoreFixture.h"

using namespace korvalin;
using namespace korvalin::storetest;

namespace {

// Profiles home and work. Home favorite fav; Space A (home, active): pinned
// tab p, unpinned a1 and split a2|a3; Space B (home): b1, b2; Space W (work):
// w1. Every tab's title contains "Match"; their addresses differ.
struct BrowserSearchTest : StoreTest {
    Profile home{UUID::random(), "Default", true};
    Profile work{UUID::random(), "Work", false};
    Tab fav = makePinnedTab("https://fav.example/", "Match fav");
    Tab p = makePinnedTab("https://p.example/", "Match p");
    Tab a1 = makeTab("https://a1.example/", "Match a1");
    Tab a2 = makeTab("https://a2.example/", "Match a2");
    Tab a3 = makeTab("https://a3.example/", "Match a3");
    Tab b1 = makeTab("https://b1.example/", "Match b1");
    Tab b2 = makeTab("https://b2.example/", "Match b2");
    Tab w1 = makeTab("https://w1.example/", "Match w1");
    Space a = makeSpace(home.id, "A");
    Space b = makeSpace(home.id, "B");
    Space w = makeSpace(work.id, "W");

    void SetUp() override {
        a.pinnedItems = {tabItem(p)};
        a.unpinnedItems = {tabItem(a1), splitItem({a2, a3})};
        a.visibleItemID = a1.id;
        b.unpinnedItems = {tabItem(b1), tabItem(b2)};
        w.unpinnedItems = {tabItem(w1)};
        write();
    }

    // Writes the files afresh from the spaces as they are now.
    void write() {
        // Removes what SetUp() wrote, so a test that changes the spaces and calls this again
        // starts from empty files. It has to run before open().
        std::filesystem::remove_all(folder / "Data");
        BrowserState state = makeState(a);
        state.spaces.push_back(w);  // the other Profile's Space stands between A and B
        state.spaces.push_back(b);
        state.favorites[home.id] = {fav};
        seed({home, work}, state);
    }

    void TearDown() override {
        // The default main context is shared by the whole process, so callbacks still queued are
        // run now, while the fixture exists, and not during a later test.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    // Runs a search and waits for its answer, which must not come synchronously.
    CommandBarResults search(const std::string& query) {
        start(query);
        EXPECT_FALSE(pending.has_value()) << "answered before returning";
        return wait();
    }

    void start(const std::string& query) {
        // Clears the previous answer, which wait() would otherwise take for the new one.
        pending.reset();
        browser->search(query, [this](CommandBarResults results) { pending = std::move(results); });
    }

    CommandBarResults wait() {
        gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
        // Each turn is non-blocking, so the loop notices the five-second deadline even if nothing
        // arrives; the short sleep keeps it from spinning. On a timeout the test fails and an
        // empty answer is returned.
        while (!pending && g_get_monotonic_time() < deadline) {
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
        }
        EXPECT_TRUE(pending.has_value()) << "no answer";
        return pending.value_or(CommandBarResults{});
    }

    // A History entry with that many visits, now, in the home Profile's database.
    void visit(const std::string& address, int visits) {
        ProfileDatabase database = ProfileDatabase::open(home.id, appFile());
        database.recordVisit(url(address), now);
        // Overwrites the count that recordVisit() stored, which is quicker than recording a
        // hundred visits.
        execute(database.queue(),
                "UPDATE historyEntry SET visitCount = " + std::to_string(visits) + " WHERE url = '" + address + "'");
    }

    static std::vector<UUID> tabIDs(const std::vector<Tab>& tabs) {
        std::vector<UUID> result;
        for (const Tab& tab : tabs) result.push_back(tab.id);
        return result;
    }
    static std::vector<std::string> addresses(const std::vector<HistoryEntry>& entries) {
        std::vector<std::string> result;
        for (const HistoryEntry& entry : entries) result.push_back(entry.url.absoluteString());
        return result;
    }

    std::optional<CommandBarResults> pending;
};

TEST_F(BrowserSearchTest, ListsTheActiveProfilesMatchingTabsInSidebarOrderAtMostSix) {
    open();
    // Eight tabs of the home Profile match; w1 matches too but uses another Profile.
    CommandBarResults results = search("match");
    // Favorites come first, then space A from pinned to unpinned with its split opened up, then
    // space B. The limit of six cuts off b2.
    EXPECT_EQ(tabIDs(results.openTabs), (std::vector<UUID>{fav.id, p.id, a1.id, a2.id, a3.id, b1.id}));

    // Case is ignored and both words must match. Finding b2 here shows that the limit applies to
    // the matches, not to the tabs looked at.
    EXPECT_EQ(tabIDs(search("MATCH B2").openTabs), std::vector<UUID>{b2.id});
    EXPECT_TRUE(search("w1").openTabs.empty());
    EXPECT_EQ(tabIDs(search("a3.exa").openTabs), std::vector<UUID>{a3.id});  // words of the address
}

TEST_F(BrowserSearchTest, ListsArchivedItemsWithAnyMatchingTabOnceNewestFirst) {
    std::vector<ArchivedItem> items;
    for (int i = 0; i < 7; ++i) {
        items.push_back(
            {tabItem(makeTab("https://old" + std::to_string(i) + ".example/", "Café")), a.id, Date{1000.0 + i}});
    }
    ArchivedItem split{splitItem({makeTab("https://x.example/", "Other"), makeTab("https://y.example/", "Café")}), a.id,
                       Date{5000}};
    for (const ArchivedItem& item : items) seedArchive(home.id, item);
    seedArchive(home.id, split);
    // This is the newest item of all, so it would head the list if archives of other profiles were
    // searched.
    seedArchive(work.id, {tabItem(makeTab("https://work.example/", "Café")), w.id, Date{6000}});
    open();

    // The query has no accent, yet it must find "Café".
    CommandBarResults results = search("cafe");
    std::vector<UUID> expected{split.id()};
    // The split, dated 5000, takes the first of six places; items 6 down to 2 fill the other five,
    // and 1 and 0 drop out.
    for (int i = 6; i >= 2; --i) expected.push_back(items[i].id());
    EXPECT_EQ(archiveIDs(results.archive), expected);
    EXPECT_TRUE(results.openTabs.empty());
}

TEST_F(BrowserSearchTest, LeavesOpenPagesOutOfTheHistoryAndStillFillsIt) {
    // Seven open tabs on three addresses, each the best of the History.
    a.pinnedItems = {};
    a.unpinnedItems = {};
    b.unpinnedItems = {};
    for (const char* address : {"https://one.example/", "https://one.example/", "https://one.example/",
                                "https://two.example/", "https://two.example/", "https://three.example/"}) {
        a.unpinnedItems.push_back(tabItem(makeTab(address)));
    }
    // The tab that was visible is no longer in the space, so the reference to it has to go.
    a.visibleItemID.reset();
    write();
    // These counts rank the open pages above all the others, which have 50 down to 43 visits. A
    // search that took the best six first and removed open pages afterwards would return too few.
    visit("https://one.example/", 100);
    visit("https://two.example/", 90);
    visit("https://three.example/", 80);
    std::vector<std::string> others;
    for (int i = 0; i < 8; ++i) {
        others.push_back("https://site" + std::to_string(i) + ".example/");
        visit(others.back(), 50 - i);
    }
    open();

    CommandBarResults results = search("example");
    EXPECT_EQ(addresses(results.history), std::vector<std::string>(others.begin(), others.begin() + 6));
}

TEST_F(BrowserSearchTest, AQueryWithoutWordsAnswersNothingWithoutAskingTheHistory) {
    open();
    // Without this table a History search fails and logs an error, so the empty log at the end
    // proves that none was made.
    execute(profileDatabase(home.id), "DROP TABLE historyEntryText");
    for (const char* query : {"", "   ", "-- !? //", "\u2014"}) {
        EXPECT_EQ(search(query), CommandBarResults{}) << query;
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserSearchTest, AFailedHistorySearchStillListsTabsAndArchive) {
    ArchivedItem archived{tabItem(makeTab("https://gone.example/", "Match gone")), a.id, Date{1}};
    seedArchive(home.id, archived);
    visit("https://elsewhere.example/match", 3);
    open();
    // The History holds a matching entry, so its empty list below comes from the failed search and
    // not from a lack of matches.
    execute(profileDatabase(home.id), "DROP TABLE historyEntryText");

    CommandBarResults results = search("match");
    EXPECT_EQ(results.openTabs.size(), 6u);
    EXPECT_EQ(archiveIDs(results.archive), std::vector<UUID>{archived.id()});
    EXPECT_TRUE(results.history.empty());
    ASSERT_EQ(errors().size(), 1u);
    // Checks only the beginning of the message, because the rest is the database's own text.
    EXPECT_EQ(errors()[0].rfind("Searching the History failed: ", 0), 0u) << errors()[0];
}

TEST_F(BrowserSearchTest, AnswersFromTheStateAtTheTimeOfTheQueryAndNeverAfterTheStoreIsGone) {
    open();
    start("b2");
    // The tab closes before the answer is delivered, yet it is listed, because the tabs are
    // matched against the state as it was at the call.
    browser->closeTab(b2.id);
    EXPECT_EQ(tabIDs(wait().openTabs), std::vector<UUID>{b2.id});

    // One query has words and the other has none, so both ways of answering are tried on a store
    // that goes away.
    for (const char* query : {"match", "..."}) {
        bool answered = false;
        browser->search(query, [&](CommandBarResults) { answered = true; });
        // Destroys the store while the answer is outstanding. The context then runs for a fifth of
        // a second, so a late callback would have time to show itself.
        browser.reset();
        gint64 deadline = g_get_monotonic_time() + G_USEC_PER_SEC / 5;
        while (g_get_monotonic_time() < deadline) {
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
        }
        EXPECT_FALSE(answered) << query;
        open();
    }
}

}  // namespace
