/*
 * Checks how each kind of command bar pick is turned into a row: a named icon or the favicons of
 * its tabs, a title, a subtitle and a hint of what picking it does.
 */
#include <gtest/gtest.h>

#include "support/ModelFixtures.h"
#include "window/CommandBarRowContent.h"

namespace korvalin {
namespace {

using namespace korvalin::fixtures;

TEST(CommandBarRowContent, EachKindOfPickShowsItsTitleSubtitleAndHint) {
    Tab tab = makeTab("https://www.example.com/a", "Example");
    tab.faviconURL = url("https://www.example.com/icon.png");
    Tab other = makeTab("https://other.org/");
    // The entry has no title, so its row shows the host instead, with the full address below.
    HistoryEntry entry{url("https://news.org/today"), "", 3, Date(0)};
    // A split gives one favicon slot per pane. The second tab has neither favicon nor title, so
    // its slot stays empty and its host serves as title.
    ArchivedItem item{splitItem({tab, other}), UUID::random(), Date(0)};

    struct Case {
        const char* name;
        CommandBarPick pick;
        CommandBarRowContent expected;
    };
    const Case cases[] = {
        {"address",
         {*CommandBarTarget::fromInput("example.com")},
         {"web-browser-symbolic", {}, "https://example.com", std::nullopt, std::nullopt}},
        {"search shows the trimmed words",
         {*CommandBarTarget::fromInput("  hello world ")},
         {"system-search-symbolic", {}, "Search Google for \u201Chello world\u201D", std::nullopt, std::nullopt}},
        {"open tab", {tab}, {std::nullopt, {tab.faviconURL}, "Example", "example.com", "Switch to Tab"}},
        {"history", {entry}, {"document-open-recent-symbolic", {}, "news.org", "https://news.org/today", std::nullopt}},
        {"archived split",
         {item},
         {std::nullopt, {tab.faviconURL, std::nullopt}, "Example | other.org", "example.com | other.org", "Restore"}},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandBarRowContent::of(c.pick), c.expected) << c.name;
}

}  // namespace
}  // namespace korvalin
