/*
 * Pins down the text forms of three basic types: UUID, Date and URL. Most tests follow one
 * pattern: parse a text, compare the parts or the rewritten text, and often parse that result
 * again to show that nothing shifts on a second pass. Malformed input must give an empty optional.
 * The URL tests go furthest, because host, port and escapes are normalised while parsing, and a
 * wrong split would put part of one component into another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <set>

#include "base/Date.h"
#include "base/URL.h"
#include "base/UUID.h"

using namespace korvalin;

TEST(UUIDTest, RandomIsVersion4AndUpperCaseAndRoundTrips) {
    std::set<UUID> seen;
    for (int i = 0; i < 100; ++i) {
        UUID id = UUID::random();
        std::string text = id.string();
        ASSERT_EQ(text.size(), 36u);
        // With hyphens at 8, 13, 18 and 23, index 14 is the version digit and index 19 the variant
        // digit, which is one of 8, 9, A or B in a random UUID.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
        for (char c : text) EXPECT_FALSE(c >= 'a' && c <= 'z');
        EXPECT_EQ(UUID::parse(text), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(UUIDTest, ParsesEitherCaseAndRefusesMalformedText) {
    auto upper = UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    auto lower = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper, lower);
    EXPECT_EQ(lower->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // In order: empty, no hyphens, one digit short, a letter that is not hexadecimal, an
    // underscore for the last hyphen, and one digit too many.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                            "E621E1F8-C36C-495A-93FC_0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0"}) {
        EXPECT_FALSE(UUID::parse(bad)) << bad;
    }
    // Raw bytes are taken only at the full length of 16.
    EXPECT_FALSE(UUID::fromBytes("short", 5));
    EXPECT_EQ(UUID::fromBytes(upper->bytes.data(), 16), upper);
}

TEST(DateTest, DatabaseTextIsUTCWithMillisecondsAndReadsBack) {
    EXPECT_EQ(Date{0}.databaseText(), "2001-01-01 00:00:00.000");
    EXPECT_EQ(Date::fromUnix(0).databaseText(), "1970-01-01 00:00:00.000");
    // 789012345 seconds are 9132 whole days, which lead from 2001-01-01 to 2026-01-02, and 7545
    // seconds more, which are 02:05:45.
    Date d{789012345.678};
    std::string text = d.databaseText();
    EXPECT_EQ(text, "2026-01-02 02:05:45.678");
    auto back = Date::fromDatabaseText(text);
    ASSERT_TRUE(back);
    // Compared with a tolerance because the fraction is a binary double that has passed through
    // decimal text.
    EXPECT_NEAR(back->secondsSinceReferenceDate, d.secondsSinceReferenceDate, 1e-6);
    // The seconds may be left out of the text; one minute past the reference date reads as 60.
    EXPECT_EQ(Date::fromDatabaseText("2001-01-01 00:01")->secondsSinceReferenceDate, 60);
    EXPECT_FALSE(Date::fromDatabaseText("yesterday"));
    EXPECT_FALSE(Date::fromDatabaseText("2001-13-01 00:00:00"));
}

TEST(DateTest, ReadsOnlyFiniteTimesAndWritesOnlyTextThatReadsBack) {
    struct Case {
        const char* text;
        bool reads;
    };
    const Case cases[] = {
        {"2020-01-01 00:00:nan", false},
        {"2020-01-01 00:00:inf", false},
        {"2020-01-01 00:00:-1", false},
        {"2020-01-01 24:00:00", false},
        {"9999-12-31 23:59:60.9", false},  // would be year 10000
        {"9999-12-31 23:59:59.999", true},
        {"2016-12-31 23:59:60.5", true},  // a leap second is the next minute's start
        {"0000-01-01 00:00:00.000", true},
    };
    for (const Case& test : cases) {
        auto read = Date::fromDatabaseText(test.text);
        EXPECT_EQ(read.has_value(), test.reads) << test.text;
        if (read) {
            // Only readability is asked, not the same text: the leap second 23:59:60.5 is the
            // instant half a second into 2017.
            EXPECT_TRUE(Date::fromDatabaseText(read->databaseText())) << test.text;
        }
    }
    // Whatever a Date holds, its text reads back.
    const double inf = std::numeric_limits<double>::infinity();
    for (double seconds : {1e300, -1e300, inf, -inf, std::nan("")}) {
        std::string text = Date{seconds}.databaseText();
        EXPECT_TRUE(Date::fromDatabaseText(text)) << seconds << " wrote " << text;
    }
    // Times beyond the four-digit years are held at the nearest end of the range, so the text
    // keeps its fixed width and can be read.
    EXPECT_EQ(Date{1e300}.databaseText(), "9999-12-31 23:59:59.999");
    EXPECT_EQ(Date{-1e300}.databaseText(), "0000-01-01 00:00:00.000");
}

TEST(URLTest, AddressesReadBackAsThemselvesOrAreNone) {
    // The length is given because a constructor taking only the pointer would stop at the NUL: 8
    // bytes of scheme and slashes, 2 of the accented letter, the NUL, then 6 more make 17.
    const std::string nul("https://\xC3\xA9" "\0" "x.com/", 17);
    for (std::string text : {std::string("https://\xC3\xA9<x>.com/"), nul, std::string("https://\xC3\xA9" "x.com/a b"),
                             std::string("https://b\xC3\xBC" "cher.example/\xC3\xA9?q=\xC3\xA9#\xC3\xA9")}) {
        auto url = URL::parse(text);
        // Refusing the text is fine in this loop; what may not happen is accepting it and then
        // writing an address that reads differently.
        if (!url) continue;
        auto again = URL::parse(url->absoluteString());
        ASSERT_TRUE(again) << url->absoluteString();
        EXPECT_EQ(*again, *url);
    }
    EXPECT_FALSE(URL::parse("https://\xC3\xA9<x>.com/"));
    // Hosts that are not UTF-8 never reach IDNA, which would read past their end.
    for (const char* text : {"https://c\xFBhr/", "http://\xE0\x80.x:80/", "http://a\xC3/", "http://\xF4\x90\x80\x80/",
                             "http://user@\xFF/x"})
        EXPECT_FALSE(URL::parse(text)) << text;
    EXPECT_FALSE(URL::parse(nul));
    // The literal is split after \xBC because the c that follows is a hexadecimal digit and would
    // be taken into the escape.
    EXPECT_EQ(URL::parse("https://b\xC3\xBC" "cher.example/")->absoluteString(), "https://xn--bcher-kva.example/");
}

TEST(URLTest, SplitsTheTextAsWritten) {
    auto url = URL::parse("https://user:pw@www.Example.com:8443/a/b%20c?x=1#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    // The host keeps its capitals and leaves out user, password and port. The path keeps its
    // escapes: %20 is not decoded.
    EXPECT_EQ(url->host(), "www.Example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a/b%20c");
    EXPECT_EQ(url->query(), "x=1");
    EXPECT_EQ(url->fragment(), "top");

    auto blank = URL::parse("about:blank");
    EXPECT_FALSE(blank->host());
    EXPECT_EQ(blank->path(), "blank");
    EXPECT_EQ(URL::parse("file:///tmp/x")->host(), "");
    EXPECT_EQ(URL::parse("http://[::1]:80/")->host(), "::1");
    EXPECT_FALSE(URL::parse(""));
    // A scheme must begin with a letter.
    EXPECT_FALSE(URL::parse("1http://x"));
}

TEST(URLTest, SplitsHostFromPortOnlyOnce) {
    // A second separator or a stray bracket would leave a port inside the host.
    for (const char* text : {"https://a.com:1:1/", "https://a.com:1:1", "http://u:p@a.com:1:2/", "https://a.com::80/",
                             "https://a.com:8o/", "http://[::1]x:80/", "http://[::1:80/", "http://::1]:80/",
                             "http://[[::1]]:80/", "http://b\xC3\xBC" "cher.example:1:1/", "//a.com:1:1/",
                             // the name conversion turns fullwidth colons into ASCII ones
                             "https://\xC3\xA4.com\xEF\xBC\x9A" "1\xEF\xBC\x9A" "2/", "https://\xC3\xA4.com\xEF\xBC\x9A" "1/",
                             // only an IPv6 address stands between brackets
                             "http://[\xC3\xBC]/", "https://[8:1]/", "http://[a.com]/", "http://[]/", "http://[1.2.3.4]/"})
        EXPECT_FALSE(URL::parse(text)) << text;
    // Two NUL bytes stand inside the brackets, so the length of 15 is passed to keep the view from
    // ending at the first one.
    EXPECT_FALSE(URL::parse(std::string_view("http://[::\0\0" "1]/", 15)));
    // A reference that brings its own host goes through the same host check as a full address.
    EXPECT_FALSE(URL::parse("https://x.example/")->resolving("//a.com:1:1/"));

    struct Case { const char* text; const char* host; std::optional<int> port; };
    // Valid neighbours of the refused forms. Colons before the @ belong to the user part, those
    // between brackets to the IPv6 address, and a colon with no digits after it means no port.
    for (auto [text, host, port] : std::initializer_list<Case>{{"http://[::1]:8080/", "::1", 8080},
                                                             {"http://[fe80::1]/", "fe80::1", std::nullopt},
                                                             {"http://[::ffff:1.2.3.4]/", "::ffff:1.2.3.4", std::nullopt},
                                                             {"http://u:p:q@a.com:1/", "a.com", 1},
                                                             {"http://a.com:/", "a.com", std::nullopt}}) {
        auto url = URL::parse(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(url->host(), host) << text;
        EXPECT_EQ(url->port(), port) << text;
    }
}

// A port is a number from 0 to 65535, written without leading zeros, and the
// scheme's default one is dropped, as the URL standard writes it.
TEST(URLTest, WritesThePortAsTheURLStandardDoes) {
    // Zeros are stripped before the default is compared: 0443 becomes 443 and is dropped for wss,
    // while 08080 becomes 8080 and stays. The default is found whatever the case of the scheme,
    // which is itself written back unchanged. The custom scheme has no default, so 99 stays.
    for (auto [text, written] : std::initializer_list<std::pair<const char*, const char*>>{
             {"http://a.com:080/x", "http://a.com/x"},
             {"http://a.com:80/x", "http://a.com/x"},
             {"HTTPS://a.com:443", "HTTPS://a.com"},
             {"wss://a.com:0443/", "wss://a.com/"},
             {"http://a.com:443/", "http://a.com:443/"},
             {"http://a.com:08080/", "http://a.com:8080/"},
             {"http://a.com:/x", "http://a.com/x"},
             {"http://u@[::1]:00/", "http://u@[::1]:0/"},
             {"http://a.com:65535/", "http://a.com:65535/"},
             {"http://b\xC3\xBC" "cher.example:0080/\xC3\xA4", "http://xn--bcher-kva.example/%C3%A4"},
             {"custom://a.com:0099/", "custom://a.com:99/"}}) {
        auto url = URL::parse(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(url->absoluteString(), written) << text;
        EXPECT_EQ(URL::parse(url->absoluteString()), url) << text;
    }
    for (const char* text : {"http://a.com:65536/", "http://a.com:99999999999999999999/", "https://a.com:123456/x"})
        EXPECT_FALSE(URL::parse(text)) << text;
}

TEST(URLTest, MakesNonASCIIAndSpacesValid) {
    EXPECT_EQ(URL::parse("http://bücher.example/ä b")->absoluteString(), "http://xn--bcher-kva.example/%C3%A4%20b");
    // A percent sign not followed by two hexadecimal digits is escaped itself. A complete escape
    // such as %41 is neither decoded nor escaped again.
    EXPECT_EQ(URL::parse("http://x/100%")->absoluteString(), "http://x/100%25");
    EXPECT_EQ(URL::parse("http://x/%41")->absoluteString(), "http://x/%41");
    EXPECT_EQ(URL::parse("https://a.example/b"), URL::parse("https://a.example/b"));
    // A trailing slash makes a different address.
    EXPECT_NE(URL::parse("https://a.example/b"), URL::parse("https://a.example/b/"));
}

TEST(URLTest, ResolvesReferences) {
    // A relative path replaces what follows the last slash, here "d;p", and the query goes with
    // it. So "../g" starts from /b/c/, climbs to /b/ and gives /b/g.
    auto base = URL::parse("http://a/b/c/d;p?q");
    struct Case { const char* reference; const char* expected; };
    // Climbing above the root stops there, as "../../../g" shows. A lone query keeps the path, a
    // lone fragment keeps the query too, and dots inside a query are left as they are. A reference
    // with its own scheme ignores the base.
    for (auto [reference, expected] : std::initializer_list<Case>{
             {"g", "http://a/b/c/g"},           {"./g", "http://a/b/c/g"},     {"g/", "http://a/b/c/g/"},
             {"/g", "http://a/g"},              {"//g", "http://g"},           {"?y", "http://a/b/c/d;p?y"},
             {"#s", "http://a/b/c/d;p?q#s"},    {"", "http://a/b/c/d;p?q"},    {".", "http://a/b/c/"},
             {"..", "http://a/b/"},             {"../g", "http://a/b/g"},      {"../../../g", "http://a/g"},
             {"/./g", "http://a/g"},            {"g?y/./x", "http://a/b/c/g?y/./x"}, {"https:x", "https:x"},
             {"/favicon.ico", "http://a/favicon.ico"}}) {
        auto resolved = base->resolving(reference);
        ASSERT_TRUE(resolved) << reference;
        EXPECT_EQ(resolved->absoluteString(), expected) << reference;
    }
    // The base has an empty path here, yet the slash between host and path must appear once.
    EXPECT_EQ(URL::parse("https://example.com")->resolving("/favicon.ico")->absoluteString(),
              "https://example.com/favicon.ico");
}
