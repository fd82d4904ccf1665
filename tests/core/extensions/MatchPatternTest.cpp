/*
 * Checks MatchPattern from parsing to matching: which texts parse accepts, which addresses a
 * pattern covers, when one pattern contains another, and how a pattern is rewritten for an allow
 * list. The address table is judged by matches and again by the two-step form meant for guards
 * inside pages, so the two cannot drift apart. The wildcard matchers are also called directly, to
 * pin how they treat ? and case and that many stars stay cheap.
 */
#include "extensions/MatchPattern.h"

#include <gtest/gtest.h>

#include <regex>

namespace korvalin {
namespace {

TEST(MatchPatternTest, RefusesInvalidPatterns) {
    // The last text is written as two literals because a hex escape takes all the hex digits after
    // it: without the break, \xBC would run on into the c of cher.
    for (const char* text : {"", "http", "http://", "http://example.com", "chrome://settings/*", "*://*",
                             "http://*foo.com/*", "http://foo.*.com/*", "http://:80/*", "http://a.com:99999/*",
                             "http://a.com:x/*", "file://host/*", "http://user@a.com/*", "<all_url>",
                             "webkit-extension://abc/*",
                             // Hosts that are no hosts, and ports that are no ports.
                             "http://a b/*", "http://a?b/*", "http://a#b/*", "http://a\\b/*", "http://a%41/*",
                             "http://a:b:80/*", "http://a.com:-5/*", "http://a.com:0/*", "http://a.com:+80/*",
                             "http://*.[::1]/*", "http://[::1/*", "http://[a b]/*", "http://b\xC3\xBC" "cher.de/*"}) {
        EXPECT_FALSE(MatchPattern::parse(text)) << text;
    }
    // These are near neighbours of refused texts: [::1] with its closing bracket, a star as the
    // port, and file with an empty host.
    for (const char* text : {"<all_urls>", "*://*/*", "https://*.example.com/a/*", "http://127.0.0.1:8080/*",
                             "http://[::1]:80/*", "file:///*", "http://a.com:*/*", "wss://a.com/"}) {
        EXPECT_TRUE(MatchPattern::parse(text)) << text;
    }
}

TEST(MatchPatternTest, MatchesAddresses) {
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    };
    const Case cases[] = {
        {"*://*/*", "http://example.com/", true},
        {"*://*/*", "https://example.com/x?y", true},
        {"*://*/*", "ftp://example.com/", false},
        {"*://*/*", "file:///etc/hosts", false},
        {"<all_urls>", "file:///etc/hosts", true},
        {"<all_urls>", "https://a.b/", true},
        {"<all_urls>", "webkit-extension://abc/x", false},
        {"<all_urls>", "about:blank", false},
        {"file:///*", "file:///home/x.html", true},
        {"file:///home/*", "file:///etc/x", false},
        // A file address without "//" names a path all the same.
        {"file:///*", "file:x", true},
        {"file:///home/*", "file:/home/x", true},
        {"file:///home/*", "file:x", false},
        {"https://*.example.com/*", "https://example.com/", true},
        {"https://*.example.com/*", "https://a.b.example.com/", true},
        {"https://*.example.com/*", "https://badexample.com/", false},
        {"https://*.example.com/*", "http://example.com/", false},
        {"http://Example.COM/*", "http://example.com/page", true},
        // Without a port, a pattern covers every port; with one, only that port.
        {"http://127.0.0.1/*", "http://127.0.0.1:8123/page", true},
        {"http://127.0.0.1:8123/*", "http://127.0.0.1:8123/page", true},
        {"http://127.0.0.1:8123/*", "http://127.0.0.1:8124/page", false},
        {"http://a.com:80/*", "http://a.com/", true},
        {"http://a.com:*/*", "http://a.com:81/", true},
        {"http://[::1]:80/*", "http://[::1]/x", true},
        {"http://[::1]:80/*", "http://[::1]:/", true},
        // Paths are globs over path and query; fragments never count.
        {"http://a.com/foo*bar", "http://a.com/foo/x/bar", true},
        {"http://a.com/foo*bar", "http://a.com/foobarbaz", false},
        {"http://a.com/*?q=1", "http://a.com/x?q=1#frag", true},
        {"http://a.com/*x", "http://a.com/y#x", false},
        {"http://a.com/", "http://a.com", true},
        {"http://a.com/*", "http://user:pw@a.com/", true},
        {"http://a.com/*", "not a url", false},
    };
    for (const auto& c : cases) {
        auto pattern = MatchPattern::parse(c.pattern);
        // Has to stop the test, since the pattern is dereferenced from here on.
        ASSERT_TRUE(pattern) << c.pattern;
        EXPECT_EQ(pattern->matches(c.url), c.matches) << c.pattern << " vs " << c.url;
        // Guards inside pages use the two-step form: it must agree.
        if (std::string_view(c.url) != "not a url") {
            auto form = pattern->guardForm();
            std::string url = c.url;
            std::smatch start;
            // First step: the expression covers the start of the address. Where the form has no
            // pathGlob, this match alone decides.
            bool guarded = std::regex_search(url, start, std::regex(form.startSource, std::regex::ECMAScript));
            if (guarded && form.pathGlob) {
                auto rest = url.substr(static_cast<std::size_t>(start.length(0)));
                rest = rest.substr(0, rest.find('#'));
                if (!rest.starts_with('/')) rest = "/" + rest;
                guarded = MatchPattern::globMatches(*form.pathGlob, rest);
            }
            EXPECT_EQ(guarded, c.matches) << form.startSource << " vs " << c.url;
        }
    }
}

TEST(MatchPatternTest, Contains) {
    struct Case {
        const char* outer;
        const char* inner;
        bool contains;
    };
    // Containment runs one way. A pattern without a port contains the same host at port 8080 but
    // not the reverse, and *.a.com contains a.com itself while a.com does not contain *.a.com.
    const Case cases[] = {
        {"<all_urls>", "file:///*", true},
        {"<all_urls>", "<all_urls>", true},
        {"*://*/*", "<all_urls>", false},
        {"*://*/*", "https://a.com/*", true},
        {"*://*/*", "file:///*", false},
        {"https://*/*", "*://*/*", false},
        {"https://*.a.com/*", "https://a.com/x", true},
        {"https://*.a.com/*", "https://*.b.a.com/*", true},
        {"https://a.com/*", "https://*.a.com/*", false},
        {"http://a.com/*", "http://a.com:8080/*", true},
        {"http://a.com:8080/*", "http://a.com/*", false},
        {"http://a.com/x/*", "http://a.com/x/y/*", true},
        {"http://a.com/x/y/*", "http://a.com/x/*", false},
    };
    for (const auto& c : cases) {
        auto outer = MatchPattern::parse(c.outer);
        auto inner = MatchPattern::parse(c.inner);
        ASSERT_TRUE(outer && inner) << c.outer << " / " << c.inner;
        EXPECT_EQ(outer->contains(*inner), c.contains) << c.outer << " contains " << c.inner;
    }
}

TEST(MatchPatternTest, WildcardsMatchInBoundedTime) {
    struct Case {
        const char* glob;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"a*b", "axxb", true}, {"a*b", "axxbc", false}, {"*", "", true}, {"a?c", "abc", true},
        {"a?c", "ac", false},  {"*.js", "x.JS", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchPattern::wildcardMatches(c.glob, c.text), c.matches) << c.glob;
    // The third argument makes the comparison ignore case; the same pair fails in the table above.
    EXPECT_TRUE(MatchPattern::wildcardMatches("*.js", "x.JS", true));
    EXPECT_FALSE(MatchPattern::globMatches("a?c", "abc"));
    // Many stars against a long text that almost matches: exponential for a backtracking matcher.
    const std::string text(100'000, 'a');
    // The text holds no b, so the answer is no only once every way to place the stars is ruled
    // out.
    EXPECT_FALSE(MatchPattern::globMatches("*a*a*a*a*a*a*a*a*b", text));
    EXPECT_TRUE(MatchPattern::wildcardMatches("*a*a*a*a*a*a*a*a*", text));
}

TEST(MatchPatternTest, AllowListFormDropsPortsAndSpellsAllURLs) {
    using Forms = std::vector<std::string>;
    EXPECT_EQ(MatchPattern::parse("<all_urls>")->allowListForms(), (Forms{"*://*/*", "file:///*"}));
    EXPECT_EQ(MatchPattern::parse("http://127.0.0.1:8123/a/*")->allowListForms(), Forms{"http://127.0.0.1/a/*"});
    // The allow list form loses port 8123 and so covers more than the pattern does; hasPort tells
    // a caller when that happens. A star as the port counts as none.
    EXPECT_TRUE(MatchPattern::parse("http://127.0.0.1:8123/a/*")->hasPort());
    EXPECT_FALSE(MatchPattern::parse("http://127.0.0.1:*/a/*")->hasPort());
    EXPECT_EQ(MatchPattern::parse("https://*.A.com/*")->allowListForms(), Forms{"https://*.a.com/*"});
    EXPECT_EQ(MatchPattern::parse("file:///home/*")->allowListForms(), Forms{"file:///home/*"});
}

}  // namespace
}  // namespace korvalin
