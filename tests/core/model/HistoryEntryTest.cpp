/*
 * Checks which name a history entry shows and what makes two entries the same. A local helper
 * turns an address and a page title into an entry with a visit count of 1 and date 0, so the name
 * cases differ in those two inputs alone.
 */
#include <gtest/gtest.h>

#include "model/HistoryEntry.h"

using namespace korvalin;

namespace {

HistoryEntry entry(const char* url, const char* pageTitle) {
    return HistoryEntry{*URL::parse(url), pageTitle, 1, Date{0}};
}

}  // namespace

TEST(HistoryEntryTest, TitleFallsBackToTheHostThenTheAddress) {
    struct Case {
        const char* url;
        const char* pageTitle;
        const char* expected;
    };
    const Case cases[] = {
        {"https://www.example.com/a", "Example Domain", "Example Domain"},
        {"https://www.example.com/a", "   ", "   "},
        {"https://www.example.com/a", "", "example.com"},
        {"https://WWW.example.com/a", "", "WWW.example.com"},
        {"https://wwwexample.com/", "", "wwwexample.com"},
        {"https://user@www.example.com:8080/x", "", "example.com"},
        {"https://ex%41mple.com/", "", "ex%41mple.com"},
        {"about:blank", "", "about:blank"},
        {"file:///tmp/page.html", "", "file:///tmp/page.html"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entry(c.url, c.pageTitle).title(), c.expected) << c.url << " / '" << c.pageTitle << "'";
    }
}

TEST(HistoryEntryTest, IdentityIsTheAddressAndEqualityTakesEveryField) {
    HistoryEntry a = entry("https://example.com/", "A");
    EXPECT_EQ(a.id(), *URL::parse("https://example.com/"));
    HistoryEntry b = a;
    EXPECT_EQ(a, b);
    b.visitCount = 2;
    EXPECT_NE(a, b);
    b = a;
    b.lastVisitedAt = Date{1};
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());
}
