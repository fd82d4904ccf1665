/*
 * Tests the browsing history of a profile database: recording visits, titling them, and searching
 * them through a full-text index. A query is turned into a pattern of required word prefixes, and
 * matches are ranked by visit count weighted by the age of the last visit. Most tests fill the
 * history through visit and compare the outcome of search or rows; some reach the connection
 * beneath through queue to plant rows or check the index. The last one runs a GLib main loop to
 * receive asynchronous results.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "storage/Connection.h"
#include "storage/DatabaseError.h"
#include "storage/ProfileDatabase.h"
#include "support/ModelFixtures.h"

using namespace korvalin;
using namespace korvalin::fixtures;

namespace {

// In seconds, the unit in which dates are shifted here: 14 days come to 1,209,600, and 0.001 is a
// millisecond.
constexpr double day = 24 * 60 * 60;

class HistoryTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Nothing queued for the main context may outlive the test.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    // `visits` visits to `address`, all at `when`, and then its title.
    void visit(const std::string& address, std::int64_t visits, Date when, const std::string& title = "") {
        // The visits must come first, because a title is dropped when its address has no entry
        // yet.
        for (std::int64_t i = 0; i < visits; ++i) database.recordVisit(url(address), when);
        if (!title.empty()) database.setHistoryTitle(title, url(address));
    }

    std::vector<std::string> search(const std::string& query, int limit = 50) const {
        std::vector<std::string> found;
        for (const auto& entry : database.searchHistoryNow(query, limit, now))
            found.push_back(entry.url.absoluteString());
        return found;
    }

    std::vector<std::string> rows() const {
        // Reads the table directly, past the search and its ranking. Ordering by id lists entries
        // in the order they were first recorded, each as address, quoted title, visit count and
        // stored time.
        return database.queue().read([](Connection& db) {
            std::vector<std::string> all;
            db.query("SELECT url, pageTitle, visitCount, lastVisitedAt FROM historyEntry ORDER BY id", {},
                     [&](const Row& row) {
                         all.push_back(row.get<std::string>(0) + " '" + row.get<std::string>(1) + "' " +
                                       std::to_string(row.get<std::int64_t>(2)) + " " + row.get<std::string>(3));
                     });
            return all;
        });
    }

    // The full-text index agrees with the rows it was built from.
    void expectIndexInStep() const {
        // FTS5 takes commands as an INSERT into the column that bears the table's own name. It
        // stores no row, and a check that finds a problem makes the statement fail, which write
        // passes on as an exception.
        EXPECT_NO_THROW(database.queue().write([](Connection& db) {
            db.execute("INSERT INTO historyEntryText(historyEntryText) VALUES('integrity-check')");
        }));
    }

    ProfileDatabase database = ProfileDatabase::inMemory();
    // Searches are given this time instead of the clock, so ages and ranks are the same on every
    // run. The half second makes lost fractions show when times are stored and read back.
    const Date now = Date{760'000'000.5};
};

TEST_F(HistoryTest, PatternsAreRequiredPrefixesOfAsciiTokens) {
    // ASCII letters and digits and all non-ASCII characters form words, and any other ASCII
    // character ends one, the underscore included: q=1 becomes q* 1*. Every word is lowered and
    // given a star. Without a single word there is no pattern, which is not the same as an empty
    // one.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"Blue, Sky", "blue* sky*"},
        {"exa", "exa*"},
        {"  path/to_file.html?q=1 ", "path* to* file* html* q* 1*"},
        // Only ASCII is folded here; the full-text table folds the rest when it matches.
        {"CAFÉ Crème", "cafÉ* crème*"},
        // Lower case keeps FTS5's operators from reading as operators.
        {"NOT this OR that AND NEAR", "not* this* or* that* and* near*"},
        {"\"quoted\" (group) col:x -minus +plus ^start", "quoted* group* col* x* minus* plus* start*"},
        {"", std::nullopt},
        {"   \t\n", std::nullopt},
        {",.;:!?-*\"'()", std::nullopt},
    };
    for (const auto& [query, pattern] : cases) {
        EXPECT_EQ(ProfileDatabase::historyPattern(query), pattern) << query;
    }
}

TEST_F(HistoryTest, QueriesWithoutAPatternReadNothing) {
    visit("https://example.com/", 1, now, "Example");
    // The database refuses to be used again from inside its own access, so any read here would throw.
    database.queue().write([&](Connection&) {
        for (std::string query : {"", "   ", " ,.;-!? "}) {
            EXPECT_EQ(database.searchHistoryNow(query, 10, now), std::vector<HistoryEntry>{}) << query;
        }
    });
}

TEST_F(HistoryTest, EachWordMatchesAWordPrefixOfTitleOrAddress) {
    visit("https://www.recipes.example/desserts/creme-brulee", 1, now, "Crème Brûlée Recipe");
    visit("https://news.example.org/today", 1, now, "Morning News");
    visit("https://docs.example.net/guide", 1, now);
    const std::string recipe = "https://www.recipes.example/desserts/creme-brulee";
    const std::string news = "https://news.example.org/today";
    const std::string docs = "https://docs.example.net/guide";

    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"exa", {recipe, news, docs}},
        {"gui", {docs}},
        {"doc gui", {docs}},
        {"morning news", {news}},
        {"news recipe", {}},  // every word is required
        {"CREME BRULEE", {recipe}},
        {"brûl", {recipe}},
        {"BRÛLÉE", {recipe}},
        {"Mornin", {news}},
        {"orning", {}},  // a prefix of a word, not any part of it
        {"xyz", {}},
    };
    for (const auto& [query, expected] : cases) {
        auto found = search(query);
        // Ranking has its own test, so here both lists are sorted and only the set of matches
        // counts.
        std::sort(found.begin(), found.end());
        auto sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(found, sorted) << query;
    }
}

TEST_F(HistoryTest, ResultsRankByVisitsWeightedByRecency) {
    // Scores: visits × 100 (4 days), 70 (14 days), 50 (31 days), 30 (90 days) or 10 (older).
    visit("https://old.example/", 100, now.adding(-200 * day), "Daily");         // 1000
    visit("https://on-the-bound.example/", 9, now.adding(-14 * day), "Daily");   // 630: a bound counts as inside
    visit("https://yesterday-six.example/", 6, now.adding(-1 * day), "Daily");   // 600
    visit("https://two-months.example/", 20, now.adding(-60 * day), "Daily");    // 600, older
    visit("https://two-days.example/", 5, now.adding(-2 * day), "Daily");        // 500
    visit("https://twenty-days.example/", 10, now.adding(-20 * day), "Daily");   // 500, older
    visit("https://yesterday-four.example/", 4, now.adding(-1 * day), "Daily");  // 400
    visit("https://just-past-4-days.example/", 3, now.adding(-4 * day - 0.001), "Daily");  // 210

    // Equal scores are settled by the later visit: 6 × 100 from yesterday goes before 20 × 30 from
    // two months ago, and 5 × 100 from two days ago before 10 × 50 from twenty.
    const std::vector<std::string> ranked{"https://old.example/",
                                          "https://on-the-bound.example/",
                                          "https://yesterday-six.example/",
                                          "https://two-months.example/",
                                          "https://two-days.example/",
                                          "https://twenty-days.example/",
                                          "https://yesterday-four.example/",
                                          "https://just-past-4-days.example/"};
    EXPECT_EQ(search("daily"), ranked);
    // The limit must cut the list after ranking, so three results are the best three and not just
    // any matches.
    EXPECT_EQ(search("daily", 3), std::vector<std::string>(ranked.begin(), ranked.begin() + 3));
    EXPECT_EQ(search("daily", 0), std::vector<std::string>{});
    // SQLite reads a negative LIMIT as no limit at all, so a negative number has to be dealt with
    // apart to give nothing.
    EXPECT_EQ(search("daily", -1), std::vector<std::string>{});
}

TEST_F(HistoryTest, SearchReturnsWholeEntriesAndSkipsRowsThatDoNotRead) {
    visit("https://example.com/broken-link-checker", 2, now.adding(-day), "Broken Link Checker");
    // Goes past recordVisit to plant rows it would not write, such as one whose time is no date.
    // Their titles fit the query, so the search has to leave them out itself, and one unreadable
    // row must not cost the caller the others.
    database.queue().write([](Connection& db) {
        db.execute(
            "INSERT INTO historyEntry (url, pageTitle, visitCount, lastVisitedAt) VALUES "
            "('', 'Broken page', 50, '2025-01-01 00:00:00.000'), "
            "('https://example.com/broken-time', 'Broken time', 50, 'soon')");
    });
    EXPECT_EQ(database.searchHistoryNow("broken", 10, now),
              (std::vector<HistoryEntry>{HistoryEntry{url("https://example.com/broken-link-checker"),
                                                      "Broken Link Checker", 2, now.adding(-day)}}));
}

TEST_F(HistoryTest, VisitsCountUpAndKeepTheTitle) {
    Date earlier = now.adding(-3 * day);

    // A title for an address never visited is not kept for a later visit.
    database.setHistoryTitle("Too early", url("https://example.com/"));
    EXPECT_TRUE(rows().empty());
    database.recordVisit(url("https://example.com/"), now);
    EXPECT_EQ(rows(), std::vector<std::string>{"https://example.com/ '' 1 " + now.databaseText()});

    database.setHistoryTitle("Alpha", url("https://example.com/"));
    database.recordVisit(url("https://example.com/"), earlier);  // the given time wins, even when earlier
    EXPECT_EQ(rows(), std::vector<std::string>{"https://example.com/ 'Alpha' 2 " + earlier.databaseText()});
    EXPECT_EQ(search("alpha"), std::vector<std::string>{"https://example.com/"});

    database.setHistoryTitle("Beta", url("https://example.com/"));
    // The index has to forget the words of the old title when it takes in the new one, or the
    // entry would still be found under a title it no longer has.
    EXPECT_EQ(search("alpha"), std::vector<std::string>{});
    EXPECT_EQ(search("beta"), std::vector<std::string>{"https://example.com/"});

    // Addresses differing in any character are different entries.
    database.recordVisit(url("https://example.com"), now);
    EXPECT_EQ(rows().size(), 2u);
    expectIndexInStep();
}

TEST_F(HistoryTest, AsynchronousSearchDeliversOnTheMainLoop) {
    visit("https://example.com/", 1, now, "Example");
    const auto mainThread = std::this_thread::get_id();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Ends the loop after ten seconds if results fail to come, so the test fails on the comparison
    // below instead of hanging.
    guint timeout = g_timeout_add_seconds(
        10,
        [](gpointer data) {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);

    std::vector<std::string> delivered;
    auto owner = std::make_shared<int>(0);
    auto gone = std::make_shared<int>(0);
    // Makes a completion that notes its label and the number of entries found. The label is copied
    // because the parameter is gone by the time the result arrives; the rest is captured by
    // reference and lives until the loop has ended.
    auto deliver = [&](std::string label) {
        return [&, label](ReadResult<std::vector<HistoryEntry>> result) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            delivered.push_back(label + " " + std::to_string(result.get().size()));
            // Five searches are started but two lose their owner, so the third delivery is the
            // last one expected.
            if (delivered.size() == 3) g_main_loop_quit(loop);
        };
    };
    database.searchHistory("exa", 10, now, deliver("found"));
    // Without a pattern there is nothing to look up, yet the caller still gets an empty result,
    // and gets it later like any other, so completions need not cope with being called early.
    database.searchHistory(" , ", 10, now, deliver("no pattern"));
    database.searchHistory("exa", 10, now, deliver("gone owner"), gone);
    database.searchHistory(" ", 10, now, deliver("gone owner, no pattern"), gone);
    database.searchHistory("exa", 10, now, deliver("owner"), owner);
    // Gone before the loop runs, so neither of its two searches may deliver, with or without a
    // pattern.
    gone.reset();
    // Nothing arrives from inside the call.
    EXPECT_TRUE(delivered.empty());

    g_main_loop_run(loop);
    g_source_remove(timeout);
    g_main_loop_unref(loop);
    // The order of arrival is left open, since a search without a pattern need not wait for the
    // reads.
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(delivered, (std::vector<std::string>{"found 1", "no pattern 0", "owner 1"}));
}

}  // namespace
