/*
 * Checks that CookieWrite::fromDetails turns JSON details into a cookie to store, or throws Error
 * when no such cookie may be written. The tests cover the choice of domain against the URL's host,
 * the limits on single fields, and the rules for name prefixes, secure and sameSite. The public
 * suffix check is passed in as a function, so a tiny list is enough here. Error messages are not
 * compared, just whether a call throws.
 */
#include "extensions/CookieWrite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/Error.h"

namespace korvalin {
namespace {

using Json = nlohmann::json;

// A short stand-in for the public suffix list.
bool publicSuffix(std::string_view domain) { return domain == "com" || domain == "co.uk" || domain == "github.io"; }

// Turns a refusal into nullopt so that accepted and refused rows fit in one table. A refusal for
// another reason would look the same, so the other fields of the details must stay valid.
std::optional<std::string> domainOf(const Json& details) {
    try {
        return CookieWrite::fromDetails(details, publicSuffix).domain;
    } catch (const Error&) {
        return std::nullopt;
    }
}

TEST(CookieWriteTest, DomainMustDomainMatchTheUrlsHost) {
    struct Case {
        const char* url;
        Json domain;  // null: none given
        std::optional<std::string> stored;
    };
    const Case cases[] = {
        {"https://www.a.example/x", nullptr, "www.a.example"},
        {"https://WWW.A.example/", nullptr, "www.a.example"},
        {"https://www.a.example/", "a.example", ".a.example"},
        {"https://www.a.example/", ".a.example", ".a.example"},
        {"https://www.a.example/", "A.Example", ".a.example"},
        {"https://www.a.example/", "www.a.example", ".www.a.example"},
        // Another site, a sibling, a child, a mere ending and the empty domain.
        {"https://www.a.example/", "b.example", std::nullopt},
        {"https://www.a.example/", "other.a.example", std::nullopt},
        {"https://a.example/", "www.a.example", std::nullopt},
        {"https://www.a.example/", "w.a.example", std::nullopt},
        {"https://www.xa.example/", "a.example", std::nullopt},
        {"https://www.a.example/", ".", std::nullopt},
        {"https://www.a.example/", "", std::nullopt},
        // A public suffix reaches every site below it; as the host itself it is host-only.
        {"https://shop.com/", "com", std::nullopt},
        {"https://x.shop.co.uk/", "co.uk", std::nullopt},
        {"https://me.github.io/", "github.io", std::nullopt},
        {"https://github.io/", "github.io", "github.io"},
        // IP addresses have no parent domains.
        {"http://10.0.0.1/", "0.0.1", std::nullopt},
        {"http://10.0.0.1/", "10.0.0.1", "10.0.0.1"},
        // An address without a host.
        {"file:///tmp/x", nullptr, std::nullopt},
        {"not a url", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        Json details = {{"url", c.url}, {"name", "n"}, {"value", "v"}};
        // Leaves the key out for null, so these rows test a missing domain; a domain that is
        // present but null is covered by a "__Host-" row below.
        if (!c.domain.is_null()) details["domain"] = c.domain;
        EXPECT_EQ(domainOf(details), c.stored) << c.url << " " << c.domain;
    }
}

TEST(CookieWriteTest, RefusesWhatNoCookieCanHold) {
    // Valid as it stands, which the last check of this test confirms. A refused row built from it
    // can therefore be put down to the one field it changes.
    const Json base = {{"url", "https://a.example/"}, {"name", "n"}, {"value", "v"}};
    auto with = [&](const char* key, Json value) {
        Json details = base;
        details[key] = std::move(value);
        return details;
    };
    // Both are beyond the range of a 64-bit integer. Converting such a double is undefined
    // behaviour in C++, so the range has to be checked before the conversion.
    const double huge = 1e300, infinity = std::numeric_limits<double>::infinity();
    const Json refused[] = {
        with("value", std::string(4096, 'v')),  // with the name, one byte too many
        with("value", std::string(10 * 1024 * 1024, 'v')),
        with("value", "a\r\nSet-Cookie: x=1"),
        with("value", "a; domain=b.example"),
        with("name", "a=b"),
        with("expirationDate", huge),
        with("expirationDate", -huge),
        with("expirationDate", infinity),
        with("expirationDate", CookieWrite::latestExpiry + 1),
        with("expirationDate", -1),
        with("expirationDate", "tomorrow"),
        with("path", "no-slash"),
        with("sameSite", "sometimes"),
        with("secure", "yes"),
        with("name", 5),
        Json::array(),
    };
    // The message is cut to 100 characters because one row holds a value of 10 MB. Infinity shows
    // up as null in it, as JSON has no such number.
    for (const auto& details : refused)
        EXPECT_THROW(CookieWrite::fromDetails(details, publicSuffix), Error) << details.dump().substr(0, 100);

    // The limit is 4096 bytes for name and value together: 1 + 4095 just fits, while 1 + 4096 is
    // refused above.
    auto largest = CookieWrite::fromDetails(with("value", std::string(4095, 'v')), publicSuffix);
    EXPECT_EQ(largest.value.size(), 4095u);
    auto lasting = CookieWrite::fromDetails(with("expirationDate", CookieWrite::latestExpiry), publicSuffix);
    // latestExpiry itself is still accepted, and one second more is refused above. The literal
    // makes a change of the constant fail here.
    EXPECT_EQ(lasting.expires, 253'402'300'799);
    // Fractions of a second are dropped: 1,900,000,000.5 is stored as 1,900,000,000.
    EXPECT_EQ(CookieWrite::fromDetails(with("expirationDate", 1.9e9 + 0.5), publicSuffix).expires, 1'900'000'000);
    // Without an expirationDate, expires stays empty instead of getting a default, which makes it
    // a session cookie.
    EXPECT_FALSE(CookieWrite::fromDetails(base, publicSuffix).expires);
}

TEST(CookieWriteTest, RefusesWhatAPageCouldNotSet) {
    struct Case {
        Json details;
        bool accepted;
    };
    // The extra fields are merged last, so they replace fields of the same name; the default empty
    // object changes nothing.
    auto cookie = [](const char* url, const char* name, Json extra = Json::object()) {
        Json details = {{"url", url}, {"name", name}, {"value", "v"}};
        details.update(extra);
        return details;
    };
    const Json secure = {{"secure", true}};
    // "__Secure-" demands secure; "__Host-" also demands the path "/" and no domain, where a
    // missing path or a null domain is fine. The prefixes count in any letter case, and the hyphen
    // is part of them, so "__Hostess" is an ordinary name.
    const Case cases[] = {
        {cookie("https://a.example/", "__Secure-id"), false},
        {cookie("https://a.example/", "__secure-id"), false},
        {cookie("https://a.example/", "__Secure-id", secure), true},
        {cookie("https://a.example/", "__Host-id"), false},
        {cookie("https://a.example/", "__HOST-id"), false},
        {cookie("https://a.example/", "__Host-id", secure), true},
        {cookie("https://a.example/", "__Host-id", {{"secure", true}, {"path", "/"}, {"domain", nullptr}}), true},
        {cookie("https://a.example/", "__Host-id", {{"secure", true}, {"domain", "a.example"}}), false},
        {cookie("https://a.example/", "__Host-id", {{"secure", true}, {"path", "/x"}}), false},
        {cookie("https://a.example/", "__Hostess", {{"path", "/x"}}), true},
        // A secure cookie only from an address whose pages are secure contexts.
        {cookie("http://a.example/", "id", secure), false},
        {cookie("http://a.example/", "__Secure-id", secure), false},
        {cookie("http://localhost:8080/", "id", secure), true},
        {cookie("http://127.0.0.1/", "id", secure), true},
        {cookie("wss://a.example/", "id", secure), true},
        // A cookie sent with every cross-site request must be secure.
        {cookie("https://a.example/", "id", {{"sameSite", "no_restriction"}}), false},
        {cookie("https://a.example/", "id", {{"sameSite", "no_restriction"}, {"secure", true}}), true},
        {cookie("http://a.example/", "id", {{"sameSite", "strict"}}), true},
    };
    for (const auto& c : cases) {
        bool accepted = true;
        try {
            // Just Error counts as a refusal. An exception of another type leaves the loop and
            // fails the test.
            CookieWrite::fromDetails(c.details, publicSuffix);
        } catch (const Error&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted) << c.details.dump();
    }
}

}  // namespace
}  // namespace korvalin
