#include <gtest/gtest.h>

#include <algorithm>

#include "model/Profile.h"
#include "model/SpaceColor.h"
#include "model/Tab.h"
#include "support/ModelFixtures.h"

using namespace korvalin;
using namespace korvalin::fixtures;

TEST(TabTest, TitleAndCompactAddressFallBackToTheHostThenTheAddress) {
    struct Case {
        const char* address;
        const char* pageTitle;
        const char* title;
        const char* compact;
    };
    const Case cases[] = {
        {"https://www.example.com/a", "", "example.com", "example.com"},
        {"https://www.example.com/a", "  ", "  ", "example.com"},
        {"https://news.example.com/", "Today", "Today", "news.example.com"},
        {"https://WWW.example.com/", "", "WWW.example.com", "WWW.example.com"},
        {"https://www.www.example.com/", "", "www.example.com", "www.example.com"},
        {"http://ex%41mple.com/", "", "ex%41mple.com", "ex%41mple.com"},
        {"about:blank", "", "about:blank", "about:blank"},
        {"data:text/plain,hello", "", "data:text/plain,hello", "data:text/plain,hello"},
        {"file:///tmp/page.html", "", "file:///tmp/page.html", "file:///tmp/page.html"},
    };
    for (const Case& c : cases) {
        Tab tab = makeTab(c.address, c.pageTitle);
        EXPECT_EQ(tab.title(), c.title) << c.address << " / '" << c.pageTitle << "'";
        EXPECT_EQ(tab.compactURL(), c.compact) << c.address;
    }
}

TEST(TabTest, PinnedAndAwayFromHomeFollowTheHomeAddress) {
    Tab lone = makeTab("https://example.com/a");
    EXPECT_FALSE(lone.isPinned());
    EXPECT_FALSE(lone.isAwayFromHome());

    Tab pinned = makePinnedTab("https://example.com/a");
    EXPECT_TRUE(pinned.isPinned());
    EXPECT_FALSE(pinned.isAwayFromHome());

    pinned.url = url("https://example.com/b");
    EXPECT_TRUE(pinned.isPinned());
    EXPECT_TRUE(pinned.isAwayFromHome());
}

TEST(TabTest, NewTabHasOnlyItsIdentityAndAddress) {
    Tab tab{.id = UUID::random(), .url = url("https://example.com/")};
    EXPECT_EQ(tab.pageTitle, "");
    EXPECT_FALSE(tab.faviconURL);
    EXPECT_FALSE(tab.homeURL);
    EXPECT_FALSE(tab.idleSince);
    EXPECT_FALSE(tab.reminder);
    EXPECT_FALSE(tab.hasShownUnreadCount);

    Tab other = tab;
    other.hasShownUnreadCount = true;
    EXPECT_NE(tab, other);
}

TEST(SpaceColorTest, RawValuesInPickerOrderAndNothingElseReads) {
    const char* expected[] = {"blue", "purple", "pink", "red", "orange", "yellow", "green", "teal", "gray"};
    ASSERT_EQ(spaceColorAllCases.size(), std::size(expected));
    for (std::size_t i = 0; i < spaceColorAllCases.size(); ++i) {
        EXPECT_EQ(rawValue(spaceColorAllCases[i]), expected[i]);
        EXPECT_EQ(spaceColorFromRaw(expected[i]), spaceColorAllCases[i]);
    }
    for (const char* other : {"", "Blue", "grey", "blue "}) EXPECT_FALSE(spaceColorFromRaw(other)) << other;
}
