/*
 * Feeds page events of a tab (navigation, commit, end of a load, title change) to the store and
 * checks where they end up: in the tab in memory, in the History database of the tab's profile,
 * and in the saved state that a second open() reads back. Tab changes show in memory at once,
 * while repeated titles are written at most about once a second, so the later tests move the clock
 * with advance() and flush by hand. SetUp() must seed the files before open(), since the store
 * reads them there.
 */
#include <optional>
#include <string>
#include <vector>

#include "support/StoreFixture.h"

using namespace korvalin;
using namespace korvalin::storetest;

namespace {

// Profiles home and work. Space A (home, active): t1 (visible) on
// https://news.example/; Space W (work): w1. Home favorites mail (visible in
// no space, so not loaded) and chat; the visible tab is then switched to chat
// so that it is loaded.
struct BrowserPageEventsTest : StoreTest {
    Profile home{UUID::random(), "Default", true};
    Profile work{UUID::random(), "Work", false};
    Tab t1 = makeTab("https://news.example/today");
    Tab w1 = makeTab("https://work.example/");
    Tab mail = makePinnedTab("https://mail.example/", "(4) Inbox");
    Tab chat = makePinnedTab("https://chat.example/", "Chat");

    void SetUp() override {
        t1.faviconURL = url("https://news.example/icon.png");
        Space a = makeSpace(home.id, "A");
        a.unpinnedItems = {tabItem(t1)};
        a.visibleItemID = chat.id;
        Space w = makeSpace(work.id, "W");
        w.unpinnedItems = {tabItem(w1)};
        BrowserState state = makeState(a);
        state.spaces.push_back(w);
        state.favorites[home.id] = {mail, chat};
        seed({home, work}, state);
        open();
        browser->showTab(t1.id);  // chat stays loaded, mail never was
        // Drops the changes that opening and switching tabs reported, so a test that asks for
        // changes sees just its own.
        takeChanges();
    }

    // value() throws when no tab has the ID, so looking up a closed tab ends the test instead of
    // comparing defaults.
    Tab found(const UUID& id) const { return anyTab(browser->state(), id).value(); }

    struct Visit {
        std::int64_t count;
        std::string title;
        std::string at;
    };
    // Gives nullopt when the profile has no entry for exactly this address. Each column is a query
    // of its own; its name is joined into the SQL because a parameter can stand for a value but
    // not for a column. The count comes back as text, so one lambda serves all three columns.
    std::optional<Visit> history(const UUID& profileID, const std::string& address) {
        Database database = profileDatabase(profileID);
        auto value = [&](const std::string& column) {
            return database.read([&](Connection& db) {
                return db.queryValue<std::string>("SELECT " + column + " FROM historyEntry WHERE url = ?",
                                                  {Value(address)});
            });
        };
        std::optional<std::string> count = value("visitCount");
        if (!count) return std::nullopt;
        return Visit{std::stoll(*count), value("pageTitle").value_or(""), value("lastVisitedAt").value_or("")};
    }
};

TEST_F(BrowserPageEventsTest, NavigatingKeepsTheFaviconOnlyOnTheSameHost) {
    struct Case {
        std::string to;
        bool keeps;
    };
    const std::vector<Case> cases = {
        {"https://news.example/tomorrow?x=1", true},
        {"http://news.example:8080/", true},  // the host alone decides
        {"https://NEWS.example/", false},     // compared as written
        {"https://news%2Eexample/", false},   // percent-encoded form, not decoded
        {"about:blank", false},               // no host at all
        {"https://other.example/", false},
    };
    const URL icon = url("https://news.example/icon.png");
    for (const Case& c : cases) {
        // Each case starts over from the same page with the icon set, because the case before may
        // have left the tab on another host without one.
        browser->tabDidNavigate(t1.id, url("https://news.example/today"));
        browser->tabDidFinishLoading(t1.id, icon);
        browser->tabDidNavigate(t1.id, url(c.to));
        EXPECT_EQ(found(t1.id).url, url(c.to));
        EXPECT_EQ(found(t1.id).faviconURL, c.keeps ? std::optional(icon) : std::nullopt) << c.to;
    }
    // The change is saved.
    open();
    // Relies on other.example being the last case; a case added after it changes the address
    // expected here.
    EXPECT_EQ(found(t1.id).url, url("https://other.example/"));
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserPageEventsTest, FinishingALoadKeepsOnlyAWebFaviconElseAsksTheSiteRoot) {
    struct Case {
        std::string page;
        std::optional<std::string> declared;
        std::optional<std::string> favicon;
    };
    const std::vector<Case> cases = {
        {"https://news.example:8443/a/b?q=1#f", std::nullopt, "https://news.example:8443/favicon.ico"},
        {"http://news.example/x", "https://cdn.example/i.png", "https://cdn.example/i.png"},
        {"http://news.example/x", "HTTP://cdn.example/i.png", "HTTP://cdn.example/i.png"},
        // The application fetches favicons outside the engine: a page may not
        // point it at local files or other schemes.
        {"https://news.example/x", "file:///etc/passwd", "https://news.example/favicon.ico"},
        {"https://news.example/x", "data:image/png;base64,AAAA", "https://news.example/favicon.ico"},
        {"https://news.example/x", "ftp://files.example/i.ico", "https://news.example/favicon.ico"},
    };
    for (const Case& c : cases) {
        // The navigation has to come first, since the fallback is built from the address the tab
        // has when the load finishes.
        browser->tabDidNavigate(t1.id, url(c.page));
        browser->tabDidFinishLoading(t1.id, c.declared ? std::optional(url(*c.declared)) : std::nullopt);
        std::optional<URL> favicon = found(t1.id).faviconURL;
        EXPECT_EQ(favicon ? std::optional(favicon->absoluteString()) : std::nullopt, c.favicon)
            << c.page << " " << c.declared.value_or("-");
    }
}

// Two commits of one address share a single entry: its count goes from 1 to 2 and its time becomes
// that of the later commit. The profile follows from the tab, so w1 writes to the work History
// although a home space is active.
TEST_F(BrowserPageEventsTest, EachCommitRecordsOneVisitInTheTabsProfile) {
    browser->tabDidCommitNavigation(t1.id, url("https://news.example/today"));
    // Sets the two commits a minute apart, so the time check below can tell the second from the
    // first.
    advance(60);
    browser->tabDidCommitNavigation(t1.id, url("https://news.example/today"));
    browser->tabDidCommitNavigation(w1.id, url("https://work.example/"));
    // A commit for an ID that names no tab has no profile to go to and is dropped without an
    // error.
    browser->tabDidCommitNavigation(UUID::random(), url("https://nowhere.example/"));

    std::optional<Visit> visit = history(home.id, "https://news.example/today");
    ASSERT_TRUE(visit);
    EXPECT_EQ(visit->count, 2);
    EXPECT_EQ(visit->at, now.databaseText());
    EXPECT_TRUE(history(work.id, "https://work.example/"));
    EXPECT_FALSE(history(home.id, "https://work.example/"));
    EXPECT_FALSE(history(home.id, "https://nowhere.example/"));
    EXPECT_TRUE(takeChanges().empty()) << "the state does not change";
}

TEST_F(BrowserPageEventsTest, TitlesGoToTheHistoryUnlessEmptyAndAlwaysToTheTab) {
    browser->tabDidCommitNavigation(t1.id, url("https://news.example/today"));
    // The first title after a commit reaches the History at once, so it can be read back here
    // without moving the clock.
    browser->tabTitleDidChange(t1.id, "Today's news");
    EXPECT_EQ(history(home.id, "https://news.example/today")->title, "Today's news");
    EXPECT_EQ(found(t1.id).pageTitle, "Today's news");

    // An empty title clears the tab's own title but leaves the entry in the History with the last
    // real one.
    browser->tabTitleDidChange(t1.id, "");
    EXPECT_EQ(history(home.id, "https://news.example/today")->title, "Today's news");
    EXPECT_EQ(found(t1.id).pageTitle, "");

    browser->tabTitleDidChange(UUID::random(), "Nobody");
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserPageEventsTest, AFailedHistoryWriteIsLoggedAndTheTabStillChanges) {
    browser->tabDidCommitNavigation(t1.id, url("https://news.example/today"));  // an entry to update
    // Refusing UPDATE alone is enough, because the entry exists by now: the second visit and the
    // title both change that row. Each failure is logged separately and in order, and neither
    // keeps the title from the tab.
    refuse(profileDatabase(home.id), "UPDATE", "historyEntry");
    browser->tabDidCommitNavigation(t1.id, url("https://news.example/today"));
    browser->tabTitleDidChange(t1.id, "Today");
    EXPECT_EQ(found(t1.id).pageTitle, "Today");
    EXPECT_EQ(errors(), (std::vector<std::string>{"Recording a visit in the History failed: refused",
                                                  "Saving a page title in the History failed: refused"}));
}

TEST_F(BrowserPageEventsTest, AFavoriteThatShowedAnUnreadCountIsMarkedForGood) {
    browser->tabTitleDidChange(chat.id, "(2) Chat");
    EXPECT_TRUE(found(chat.id).hasShownUnreadCount);
    browser->tabTitleDidChange(chat.id, "Chat");
    EXPECT_TRUE(found(chat.id).hasShownUnreadCount);

    // A count in the title of an ordinary tab leaves the flag unset, for only favorites carry it.
    browser->tabTitleDidChange(t1.id, "(7) News");
    EXPECT_FALSE(found(t1.id).hasShownUnreadCount);
    open();
    EXPECT_TRUE(found(chat.id).hasShownUnreadCount);
}

// The count is read from the current title, so "(12) Chat" gives 12 and "Chat" gives nullopt. An
// ordinary tab, an unknown ID and a favorite that is not loaded give nullopt too, whatever their
// titles say.
TEST_F(BrowserPageEventsTest, UnreadCountsBelongToLoadedFavoritesOnly) {
    browser->tabTitleDidChange(chat.id, "(12) Chat");
    browser->tabTitleDidChange(t1.id, "(7) News");
    // Both conditions are asserted first, since the expectations for chat and mail mean nothing if
    // their loaded state differs.
    ASSERT_TRUE(browser->loadedTabIDs().count(chat.id));
    ASSERT_FALSE(browser->loadedTabIDs().count(mail.id));
    EXPECT_EQ(browser->unreadCount(chat.id), 12);
    EXPECT_EQ(browser->unreadCount(mail.id), std::nullopt);  // its stored title has a count
    EXPECT_EQ(browser->unreadCount(t1.id), std::nullopt);
    EXPECT_EQ(browser->unreadCount(UUID::random()), std::nullopt);
    browser->tabTitleDidChange(chat.id, "Chat");
    EXPECT_EQ(browser->unreadCount(chat.id), std::nullopt);
}

}  // namespace

namespace {

// Counts the statements that write a table, through a trigger of a second connection.
struct WriteCount {
    Database database;
    std::string table;

    // Counting starts at 0 here, so earlier writes are left out. Use one counter per table and
    // database: a second one would clash with the row and the triggers of the first. Counters for
    // different tables can share a database.
    WriteCount(Database db, std::string name) : database(std::move(db)), table(std::move(name)) {
        execute("CREATE TABLE IF NOT EXISTS writeCount (tableName TEXT PRIMARY KEY, n INTEGER)");
        execute("INSERT INTO writeCount VALUES ('" + table + "', 0)");
        // The triggers are stored in the database file, so they also fire for writes by the
        // store's own connection. SQLite runs them once per row, so a statement that changes three
        // rows adds 3. Deletes are not counted.
        for (std::string event : {"INSERT", "UPDATE"})
            execute("CREATE TRIGGER \"count " + event + " " + table + "\" AFTER " + event + " ON \"" + table +
                    "\" BEGIN UPDATE writeCount SET n = n + 1 WHERE tableName = '" + table + "'; END");
    }
    void execute(const std::string& sql) const {
        database.withConnection([&](Connection& db) { db.execute(sql); });
    }
    std::int64_t operator()() const {
        return database.read([&](Connection& db) {
            return db.queryValue<std::int64_t>("SELECT n FROM writeCount WHERE tableName = ?", {Value(table)})
                .value_or(-1);
        });
    }
};

}  // namespace

TEST_F(BrowserPageEventsTest, APageThatChangesItsTitleEveryMillisecondIsWrittenAboutOnceASecond) {
    browser->tabDidCommitNavigation(t1.id, url("https://news.example/today"));
    WriteCount historyWrites(profileDatabase(home.id), "historyEntry");
    WriteCount tabWrites(appDatabase(), "tab");
    // The loop covers 3000 steps of 0.001 s, so 3 seconds. With one write at the first title and
    // one after each full second, that makes three or four, depending on how the last boundary
    // falls, instead of 3000.
    for (int n = 1; n <= 3000; ++n) {
        advance(0.001);
        browser->tabTitleDidChange(t1.id, "Title " + std::to_string(n));
        // The tab shows every title at once.
        ASSERT_EQ(found(t1.id).pageTitle, "Title " + std::to_string(n));
        browser->flushDuePageWrites();  // as the store's timer does when it fires
    }
    EXPECT_LE(historyWrites(), 4);
    EXPECT_LE(tabWrites(), 4);
    // The last title came less than a second after the last write, so it must still be waiting.
    EXPECT_NE(history(home.id, "https://news.example/today")->title, "Title 3000");

    // The latest title is written once its second has passed.
    advance(1);
    browser->flushDuePageWrites();
    EXPECT_EQ(history(home.id, "https://news.example/today")->title, "Title 3000");
    EXPECT_LE(historyWrites(), 5);
    EXPECT_LE(tabWrites(), 5);
    open();
    EXPECT_EQ(found(t1.id).pageTitle, "Title 3000");
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserPageEventsTest, PendingPageWritesAreWrittenWhenTheTabGoesAndWhenTheStoreCloses) {
    browser->tabDidCommitNavigation(t1.id, url("https://news.example/today"));
    browser->tabDidCommitNavigation(chat.id, url("https://chat.example/"));
    // The clock stands still, so "First" is written at once and "Latest" stays pending for both
    // tabs.
    for (std::string title : {"First", "Latest"}) {
        browser->tabTitleDidChange(t1.id, title);
        browser->tabTitleDidChange(chat.id, "(1) " + title);
    }
    EXPECT_EQ(history(home.id, "https://news.example/today")->title, "First");

    // Closing the tab writes its title without waiting.
    browser->closeTab(t1.id);
    EXPECT_EQ(history(home.id, "https://news.example/today")->title, "Latest");
    // Closing one tab flushes that tab alone; the favorite's newer title keeps waiting.
    EXPECT_EQ(history(home.id, "https://chat.example/")->title, "(1) First");

    // Quitting writes the rest: the favorite's title, address and unread flag.
    browser->tabTitleDidChange(chat.id, "Chat");
    browser->tabTitleDidChange(chat.id, "");  // empty titles aside, the latest one wins
    browser->tabDidNavigate(chat.id, url("https://chat.example/room"));
    open();
    EXPECT_EQ(history(home.id, "https://chat.example/")->title, "Chat");
    EXPECT_EQ(found(chat.id).pageTitle, "");
    EXPECT_EQ(found(chat.id).url, url("https://chat.example/room"));
    // The flag comes from the earlier "(1)" titles and survives although the final title is empty.
    EXPECT_TRUE(found(chat.id).hasShownUnreadCount);
    EXPECT_TRUE(errors().empty());
}
