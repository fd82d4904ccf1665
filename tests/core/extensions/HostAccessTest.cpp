/*
 * Feeds a table of addresses to hostAccess and compares each answer with granted, ask or refused.
 * A row holds the patterns granted, requested and denied, built by patterns(). The rows pin the
 * order of precedence: a denied pattern beats even a wide grant, a grant beats a request, and a
 * request alone yields ask.
 */
#include <gtest/gtest.h>

#include "extensions/HostAccess.h"

namespace korvalin {
namespace {

// Each text must be one that parse accepts, because the result is dereferenced without a check.
std::vector<MatchPattern> patterns(std::initializer_list<const char*> texts) {
    std::vector<MatchPattern> result;
    for (const char* text : texts) result.push_back(*MatchPattern::parse(text));
    return result;
}

TEST(HostAccessTest, GrantedPatternsWinRequestedOnesAskAndTheRestIsRefused) {
    struct Case {
        const char* url;
        std::vector<MatchPattern> granted;
        std::vector<MatchPattern> requested;
        HostAccess expected;
        // Stands last with a default so that rows without a refusal can leave it out.
        std::vector<MatchPattern> denied = {};
    };
    for (const Case& c : std::vector<Case>{
             {"http://127.0.0.1:8080/page", patterns({"*://127.0.0.1/*"}), patterns({"<all_urls>"}), HostAccess::granted},
             {"http://127.0.0.1:8080/page", {}, patterns({"http://127.0.0.1/*"}), HostAccess::ask},
             {"https://a.example.com/x", patterns({"*://b.example.com/*"}), patterns({"*://*.example.com/*"}),
              HostAccess::ask},
             {"https://other.test/", patterns({"*://a.test/*"}), patterns({"*://a.test/*"}), HostAccess::refused},
             {"about:blank", {}, patterns({"<all_urls>"}), HostAccess::refused},
             {"file:///tmp/a.html", patterns({"*://*/*"}), {}, HostAccess::refused},
             // A site the user refused stays refused under a wider grant.
             {"https://kept.test/", patterns({"<all_urls>"}), patterns({"<all_urls>"}), HostAccess::refused,
              patterns({"*://kept.test/*"})},
             {"https://other.test/", patterns({"<all_urls>"}), {}, HostAccess::granted, patterns({"*://kept.test/*"})},
         }) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(hostAccess(c.url, c.granted, c.requested, c.denied), c.expected);
    }
}

}  // namespace
}  // namespace korvalin
