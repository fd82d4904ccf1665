/*
 * Drives the page finder against a fake engine that keeps each callback until the test answers it.
 * The finder calls the engine, the engine files the callback in a shared page record, and the test
 * takes callbacks from there in the order they were asked. Late, refused and superseded answers
 * can so be staged at will. A search runs through show, setQuery, the answered count and the
 * answered first find; after that, confirmed steps move the position.
 */
#include <gtest/gtest.h>

#include <deque>

#include "web/PageFinder.h"

namespace korvalin {
namespace {

// A page whose answers the test hands out one by one, in order.
struct FakePage {
    bool exists = true;
    std::deque<std::function<void(std::optional<long>)>> counts;
    std::vector<std::string> countedQueries;
    std::deque<std::function<void(bool)>> finds;
    std::vector<bool> findDirections;
    std::deque<std::function<void(std::optional<std::string>)>> selections;
    int clears = 0;
    int focuses = 0;
};

// Holds the page by reference, so the page must outlive the finder that owns this engine. The
// fixture declares the page first and therefore destroys it last.
class FakeEngine : public FindEngine {
public:
    explicit FakeEngine(FakePage& page) : page_(page) {}
    bool hasPage() const override { return page_.exists; }
    void countMatches(const std::string& query, std::function<void(std::optional<long>)> done) override {
        page_.countedQueries.push_back(query);
        page_.counts.push_back(std::move(done));
    }
    // Just the direction is recorded; what is searched for is checked through countedQueries.
    void find(const std::string&, bool backwards, std::function<void(bool)> done) override {
        page_.findDirections.push_back(backwards);
        page_.finds.push_back(std::move(done));
    }
    void clear() override { ++page_.clears; }
    void selectedText(std::function<void(std::optional<std::string>)> done) override {
        page_.selections.push_back(std::move(done));
    }
    void focusPage() override { ++page_.focuses; }

private:
    FakePage& page_;
};

class PageFinderTest : public ::testing::Test {
protected:
    FakePage page;
    std::unique_ptr<PageFinder> finder = std::make_unique<PageFinder>(std::make_unique<FakeEngine>(page));

    // The callback leaves the queue before it runs, so a request that the finder makes in response
    // cannot disturb it. A failed ASSERT here returns from this helper alone, and the calling test
    // goes on.
    template <class Answer, class Value>
    static void answer(std::deque<Answer>& queue, Value value) {
        ASSERT_FALSE(queue.empty());
        auto next = std::move(queue.front());
        queue.pop_front();
        next(value);
    }
    // Shows the bar with a query whose count and first selection arrive.
    void searchWithMatches(long count) {
        finder->show();
        finder->setQuery("needle");
        // The count has to be answered first, because the finder asks for the first find only once
        // it knows there are matches.
        answer(page.counts, std::optional<long>(count));
        answer(page.finds, true);
    }
};

TEST(PageFinderArithmetic, MovesThroughMatchesWrappingAround) {
    struct Case {
        long current, count;
        bool backwards;
        long expected;
    };
    // Position 0 means that no match is selected yet: forwards leads to 1 and backwards to the
    // last, so {0, 3, true} gives 3. A single match is its own neighbour both ways.
    const Case cases[] = {
        {0, 3, false, 1}, {1, 3, false, 2}, {3, 3, false, 1}, {1, 3, true, 3},
        {3, 3, true, 2},  {0, 3, true, 3},  {1, 1, false, 1}, {1, 1, true, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageFinder::nextMatch(c.current, c.count, c.backwards), c.expected)
            << c.current << (c.backwards ? " back " : " forth ") << c.count;
}

TEST(PageFinderArithmetic, MatchText) {
    // The count comes first and the position second. An absent count is not yet known and shows
    // nothing, unlike a count of 0.
    EXPECT_EQ(PageFinder::matchText(std::nullopt, 0), "");
    EXPECT_EQ(PageFinder::matchText(0, 0), "No matches");
    EXPECT_EQ(PageFinder::matchText(12, 3), "3 of 12");
    EXPECT_EQ(PageFinder::matchText(12, 0), "0 of 12");
}

TEST_F(PageFinderTest, CountsThenSelectsTheFirstMatchAndSteps) {
    searchWithMatches(3);
    EXPECT_EQ(finder->matchCount(), 3);
    EXPECT_EQ(finder->currentMatch(), 1);
    finder->find(true);
    answer(page.finds, true);
    // One step back from match 1 of 3 wraps to the last.
    EXPECT_EQ(finder->currentMatch(), 3);
    // The leading false is the find that the finder made by itself to select the first match.
    EXPECT_EQ(page.findDirections, (std::vector<bool>{false, true}));
    // A find the page does not confirm moves nothing.
    finder->find(false);
    answer(page.finds, false);
    EXPECT_EQ(finder->currentMatch(), 3);
}

TEST_F(PageFinderTest, RapidStepsEachMoveThePositionTheEngineMoved) {
    searchWithMatches(5);
    // Pressed faster than the page answers: the engine takes every step, so
    // the position must follow each one, in the order they were asked.
    finder->find(false);
    finder->find(false);
    finder->find(true);
    finder->find(false);
    answer(page.finds, true);
    answer(page.finds, true);
    // Two of the four answers are in: 1 became 2, then 3. The other two go back to 2 and forth to
    // 3 again.
    EXPECT_EQ(finder->currentMatch(), 3);
    answer(page.finds, true);
    answer(page.finds, true);
    EXPECT_EQ(finder->currentMatch(), 3);
    // Three steps back with the middle one refused: 3 to 2, no move, 2 to 1.
    finder->find(true);
    finder->find(true);
    finder->find(true);
    answer(page.finds, true);
    answer(page.finds, false);  // a step the page did not take moves nothing
    answer(page.finds, true);
    EXPECT_EQ(finder->currentMatch(), 1);
    EXPECT_EQ(PageFinder::matchText(finder->matchCount(), finder->currentMatch()), "1 of 5");
}

TEST_F(PageFinderTest, NoMatchesOrAFailedCountLeaveStepsInert) {
    finder->show();
    finder->setQuery("absent");
    // A failed count is taken as 0 matches, so neither the first find nor a later step reaches the
    // engine.
    answer(page.counts, std::optional<long>());
    EXPECT_EQ(finder->matchCount(), 0);
    finder->find(false);
    EXPECT_TRUE(page.finds.empty());
}

TEST_F(PageFinderTest, OnlyTheLatestQueryChangesTheState) {
    finder->show();
    finder->setQuery("n");
    finder->setQuery("ne");
    ASSERT_EQ(page.counts.size(), 2u);
    // The older count is answered first. Its 40 must neither be stored nor start a find.
    answer(page.counts, std::optional<long>(40));  // the superseded count
    EXPECT_EQ(finder->matchCount(), std::nullopt);
    EXPECT_TRUE(page.finds.empty());
    answer(page.counts, std::optional<long>(2));
    EXPECT_EQ(finder->matchCount(), 2);
    // A step started before a new query must not move the new position.
    answer(page.finds, true);
    finder->find(false);
    finder->setQuery("nee");
    answer(page.finds, true);
    // The new query put the position back to 0 until its own count arrives, and the confirmed old
    // step must leave it there.
    EXPECT_EQ(finder->currentMatch(), 0);
}

TEST_F(PageFinderTest, EmptyQueryAndHidingClearThePage) {
    finder->show();
    EXPECT_EQ(page.clears, 1);  // nothing to search for yet
    EXPECT_TRUE(page.countedQueries.empty());
    // This calls show again on an open bar. The total of 2 clears checked below leaves room for
    // the first show and for hide, not for this one.
    searchWithMatches(4);
    finder->hide();
    EXPECT_FALSE(finder->isShown());
    EXPECT_EQ(finder->matchCount(), std::nullopt);
    EXPECT_EQ(finder->currentMatch(), 0);
    EXPECT_EQ(page.clears, 2);
    EXPECT_EQ(page.focuses, 1);
    // The query survives and is counted again when shown.
    finder->show();
    EXPECT_EQ(page.countedQueries.back(), "needle");
}

TEST_F(PageFinderTest, ShowingAgainOnlyAsksForFocus) {
    searchWithMatches(2);
    int requests = finder->focusRequests();
    finder->show();
    EXPECT_EQ(finder->focusRequests(), requests + 1);
    // Still the one count from the first search: showing an open bar neither searches again nor
    // loses the position.
    EXPECT_EQ(page.countedQueries.size(), 1u);
    EXPECT_EQ(finder->currentMatch(), 1);
}

TEST_F(PageFinderTest, UseSelectionOpensTheBarOnlyForSelectedText) {
    finder->useSelection();
    // Empty text is treated as no selection, so the bar stays closed.
    answer(page.selections, std::optional<std::string>(""));
    EXPECT_FALSE(finder->isShown());
    finder->useSelection();
    answer(page.selections, std::optional<std::string>("word"));
    EXPECT_TRUE(finder->isShown());
    EXPECT_EQ(finder->query(), "word");
    EXPECT_EQ(page.countedQueries.back(), "word");
}

TEST_F(PageFinderTest, AnswersAfterTheFinderOrPageIsGoneAreIgnored) {
    finder->show();
    finder->setQuery("needle");
    // Taken out of the queue so that it can run after its finder is gone. The emptied entry left
    // behind is not called again in this test.
    auto late = std::move(page.counts.front());
    finder.reset();
    late(std::optional<long>(3));  // must not touch the destroyed finder

    finder = std::make_unique<PageFinder>(std::make_unique<FakeEngine>(page));
    // With hasPage() false, a new query must not be counted and hiding must not hand the focus to
    // the page.
    page.exists = false;
    page.countedQueries.clear();
    finder->show();
    finder->setQuery("x");
    finder->hide();
    EXPECT_TRUE(page.countedQueries.empty());
    EXPECT_EQ(page.focuses, 0);
}

}  // namespace
}  // namespace korvalin
