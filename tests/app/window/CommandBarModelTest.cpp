/*
 * Checks the state behind the command bar: its text, suggestions, rows and selection. Setting a
 * text starts a search through the function given to the model, and PendingSearches holds back the
 * answers so that a test can give them late or out of order. sections() groups the rows for
 * display, and picks() is the same rows as one flat list, which the selection and pick() index. An
 * answer counts only if it belongs to the current text of a model that still exists.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "support/ModelFixtures.h"
#include "window/CommandBarModel.h"

namespace korvalin {
namespace {

using namespace korvalin::fixtures;

// A search that answers only when the test says so, so the order of answers
// can be chosen.
struct PendingSearches {
    struct Pending {
        std::string text;
        std::function<void(CommandBarResults)> answer;
    };
    // In the order the searches were started, so an index names the search of a particular text.
    // Answered entries stay in the list.
    std::vector<Pending> pending;

    CommandBarModel::Search search() {
        // The returned function points back to this object, which must therefore stay in place for
        // as long as a model may search.
        return [this](const std::string& text, std::function<void(CommandBarResults)> answer) {
            pending.push_back({text, std::move(answer)});
        };
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> all;
        for (const Pending& each : pending) all.push_back(each.text);
        return all;
    }
};

ArchivedItem archived(std::string_view address) {
    return ArchivedItem{tabItem(makeTab(address)), UUID::random(), Date(0)};
}

HistoryEntry visited(std::string_view address) {
    return HistoryEntry{url(address), "", 1, Date(0)};
}

// The numbered addresses keep the rows of a group apart, so that a row in the wrong position fails
// the comparison.
CommandBarResults someResults(int tabs, int entries, int items) {
    CommandBarResults results;
    for (int i = 0; i < tabs; ++i) results.openTabs.push_back(makeTab("https://tab" + std::to_string(i) + ".com/"));
    for (int i = 0; i < entries; ++i) results.history.push_back(visited("https://h" + std::to_string(i) + ".com/"));
    for (int i = 0; i < items; ++i) results.archive.push_back(archived("https://a" + std::to_string(i) + ".com/"));
    return results;
}

// A bar opened for no tab, shown.
struct CommandBarModelTest : ::testing::Test {
    CommandBarModelTest() { model.start(); }

    // Types the text and answers its search at once.
    void type(const std::string& text, const CommandBarResults& results) {
        // The text must differ from the model's initial one. That one starts no search, and back()
        // would then be an older search or nothing at all.
        model.setText(text);
        searches.pending.back().answer(results);
    }

    // Declared before the model, whose search function points to it.
    PendingSearches searches;
    CommandBarModel model{"", searches.search()};
};

TEST_F(CommandBarModelTest, GroupsFollowTheTargetRowAndNumberTheFlatList) {
    // One target row, two tabs, three history entries and one archived item make seven rows. The
    // groups therefore start at 0, 1, 1 + 2 = 3 and 3 + 3 = 6, and flat index 2 is the second tab.
    CommandBarResults results = someResults(2, 3, 1);
    type("news", results);

    std::vector<CommandBarSection> sections = model.sections();
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[0], (CommandBarSection{std::nullopt, {{*CommandBarTarget::fromInput("news")}}, 0}));
    EXPECT_EQ(sections[1].title, "Open Tabs");
    EXPECT_EQ(sections[1].firstIndex, 1);
    EXPECT_EQ(sections[2].title, "History");
    EXPECT_EQ(sections[2].firstIndex, 3);
    EXPECT_EQ(sections[3].title, "Archive");
    EXPECT_EQ(sections[3].firstIndex, 6);
    EXPECT_EQ(sections[3].picks, std::vector<CommandBarPick>{{results.archive[0]}});
    ASSERT_EQ(model.picks().size(), 7u);
    EXPECT_EQ(model.picks()[2], CommandBarPick{results.openTabs[1]});
    EXPECT_EQ(model.pick(6), CommandBarPick{results.archive[0]});
}

TEST_F(CommandBarModelTest, EmptyGroupsAreDroppedAndBlankTextHasNoTargetRow) {
    // The bar has started with an empty text, which gives no target row and no suggestions.
    EXPECT_TRUE(model.sections().empty());

    // Spaces alone are still searched, as typed.
    model.setText("   ");
    EXPECT_EQ(searches.texts(), std::vector<std::string>{"   "});
    searches.pending.at(0).answer(someResults(0, 2, 0));
    std::vector<CommandBarSection> sections = model.sections();
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].title, "History");
    // Without a target row the first group starts at 0 instead of 1.
    EXPECT_EQ(sections[0].firstIndex, 0);
}

TEST(CommandBarModel, TheInitialTextClearsTheSuggestionsWithoutSearching) {
    PendingSearches searches;
    CommandBarModel model("https://example.com/page", searches.search());
    model.start();
    // The initial text gives its target row at once, selected, but asks for no suggestions.
    EXPECT_TRUE(searches.pending.empty());
    ASSERT_EQ(model.picks().size(), 1u);
    EXPECT_EQ(model.selectedPick(), CommandBarPick{*CommandBarTarget::fromInput("https://example.com/page")});

    model.setText("https://example.com/pag");
    searches.pending.at(0).answer(someResults(1, 1, 0));
    // The rows are the target, one tab and one history entry, so +2 reaches the last of them.
    ASSERT_TRUE(model.moveSelection(+2));
    EXPECT_EQ(model.selection(), 2);

    // Back to exactly the starting text: only the target row, selected.
    model.setText("https://example.com/page");
    EXPECT_EQ(searches.pending.size(), 1u);
    EXPECT_EQ(model.results(), CommandBarResults{});
    EXPECT_EQ(model.selection(), 0);
    EXPECT_EQ(model.picks().size(), 1u);

    // Any other text, even one differing only by white space, searches.
    model.setText(" https://example.com/page");
    EXPECT_EQ(searches.pending.size(), 2u);
}

TEST_F(CommandBarModelTest, AnswersToOlderTextsAreDropped) {
    model.setText("a");
    model.setText("ab");
    CommandBarResults forA = someResults(1, 0, 0);
    CommandBarResults forAB = someResults(0, 1, 0);

    // The text is already "ab", so the answer for "a" changes nothing and the results stay empty
    // until the second search answers.
    searches.pending.at(0).answer(forA);
    EXPECT_EQ(model.results(), CommandBarResults{});
    searches.pending.at(1).answer(forAB);
    EXPECT_EQ(model.results(), forAB);

    // An answer that comes after the text went back to the initial one is stale too.
    model.setText("abc");
    model.setText("");
    // Index 2 is the search for "abc", since going back to the empty initial text started none.
    searches.pending.at(2).answer(forA);
    EXPECT_EQ(model.results(), CommandBarResults{});
}

TEST_F(CommandBarModelTest, OldSuggestionsAndSelectionStayUntilTheNewAnswer) {
    CommandBarResults first = someResults(2, 0, 0);
    type("a", first);
    model.moveSelection(+2);

    model.setText("ab");
    // Until the new answer comes, the two old tabs and the selected second one stay. Only the
    // target row follows the text right away.
    EXPECT_EQ(model.results(), first);
    EXPECT_EQ(model.selection(), 2);
    EXPECT_EQ(model.picks()[0], CommandBarPick{*CommandBarTarget::fromInput("ab")});

    searches.pending.at(1).answer(someResults(1, 0, 0));
    // The new list has just two rows, so the old selection of 2 would point past its end. The
    // answer puts it back on the target row.
    EXPECT_EQ(model.selection(), 0);
}

TEST(CommandBarModel, AnAnswerAfterTheBarIsGoneIsIgnored) {
    PendingSearches searches;
    // A new bar in the gone bar's place, at the same search count: only the
    // gone bar's lifetime tells its late answer from the new bar's own.
    alignas(CommandBarModel) std::byte place[sizeof(CommandBarModel)];
    auto* gone = new (place) CommandBarModel("", searches.search());
    gone->setText("a");
    gone->~CommandBarModel();
    auto* next = new (place) CommandBarModel("", searches.search());
    next->setText("a");
    int announced = 0;
    next->changed.connect([&] { ++announced; });

    searches.pending.at(0).answer(someResults(1, 1, 1));
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(next->picks().size(), 1u);  // only the address typed
    searches.pending.at(1).answer(someResults(1, 1, 1));
    EXPECT_EQ(announced, 1);
    // The target row and one row from each of the three groups.
    EXPECT_EQ(next->picks().size(), 4u);
    next->~CommandBarModel();
}

TEST_F(CommandBarModelTest, ArrowKeysStopAtTheEndsAndPassThroughWithoutRows) {
    // False tells the caller that the key was not used, as there is no row to move to.
    EXPECT_FALSE(model.moveSelection(+1));
    EXPECT_FALSE(model.moveSelection(-1));
    EXPECT_EQ(model.selectedPick(), std::nullopt);

    type("news", someResults(1, 1, 0));
    struct Step {
        int by;
        int selection;
    };
    // Three rows give the indexes 0 to 2. The move is clamped, not wrapped: +5 from 2 stays at 2,
    // and -9 goes to 0. It counts as handled even where the selection stays the same.
    for (Step step : {Step{-1, 0}, Step{+1, 1}, Step{+1, 2}, Step{+1, 2}, Step{+5, 2}, Step{-9, 0}}) {
        EXPECT_TRUE(model.moveSelection(step.by));
        EXPECT_EQ(model.selection(), step.selection) << "after moving by " << step.by;
    }
    // One past the last row and one before the first give no pick.
    EXPECT_EQ(model.pick(3), std::nullopt);
    EXPECT_EQ(model.pick(-1), std::nullopt);
}

TEST(CommandBarModel, EveryVisibleChangeIsAnnounced) {
    PendingSearches searches;
    CommandBarModel model("", searches.search());
    int announced = 0;
    // Connected before start(), so the four announcements are start, the new text, the answer and
    // the move. The text is announced before its search is answered.
    model.changed.connect([&] { ++announced; });
    model.start();
    model.setText("a");
    searches.pending.at(0).answer(someResults(2, 0, 0));
    model.moveSelection(+1);
    EXPECT_EQ(announced, 4);
}

}  // namespace
}  // namespace korvalin
