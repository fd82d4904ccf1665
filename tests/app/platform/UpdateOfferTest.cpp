/*
 * Checks how an update feed becomes an offer: parsing the JSON, comparing versions, and combining
 * the two into an offer, an up-to-date result or a failure. The tests pass text straight to static
 * functions, so nothing is fetched.
 */
#include <gtest/gtest.h>

#include "platform/UpdateOffer.h"
#include "platform/Updater.h"

namespace korvalin {
namespace {

TEST(UpdateOffer, ReadsOnlyAVersionWithASecurePage) {
    const auto offer = UpdateOffer::parse(R"({"version": "0.2.0", "page": "https://korvalin.example/get"})");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, "0.2.0");
    EXPECT_EQ(offer->page.absoluteString(), "https://korvalin.example/get");

    // Each feed breaks one rule, such as a version given as a number, a suffix or an empty part in
    // it, or a page that is not https. The last one needs the x delimiter, because its text
    // contains a parenthesis and quote that would end a plain raw string.
    for (const char* feed : {
             "",
             "not json",
             "[]",
             R"({"version": "0.2.0"})",
             R"({"version": 2, "page": "https://korvalin.example/"})",
             R"({"version": "0.2.0-beta", "page": "https://korvalin.example/"})",
             R"({"version": "0..2", "page": "https://korvalin.example/"})",
             R"({"version": "0.2.0", "page": "http://korvalin.example/"})",
             R"({"version": "0.2.0", "page": "file:///etc/passwd"})",
             R"x({"version": "0.2.0", "page": "javascript:alert(1)"})x",
         }) {
        EXPECT_EQ(UpdateOffer::parse(feed), std::nullopt) << feed;
    }
}

// Parts compare as numbers, so 0.10.0 beats 0.9.9, and absent parts count as zero, so 0.1 equals
// 0.1.0. A version that cannot be read is not newer.
TEST(UpdateOffer, ComparesVersionsNumberByNumber) {
    const struct {
        const char *offered, *running;
        bool newer;
    } cases[] = {
        {"0.2.0", "0.1.0", true},   {"0.10.0", "0.9.9", true}, {"1", "0.9", true},
        {"0.1.0", "0.1.0", false},  {"0.1", "0.1.0", false},   {"0.1.0.1", "0.1", true},
        {"0.0.9", "0.1.0", false},  {"x", "0.1.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(UpdateOffer::isNewer(c.offered, c.running), c.newer) << c.offered;
}

TEST(Updater, OffersOnlyANewerVersion) {
    const char* feed = R"({"version": "0.2.0", "page": "https://korvalin.example/get"})";
    EXPECT_TRUE(std::holds_alternative<UpdateOffer>(Updater::resultOf(feed, "0.1.0")));
    EXPECT_TRUE(std::holds_alternative<Updater::UpToDate>(Updater::resultOf(feed, "0.2.0")));
    EXPECT_TRUE(std::holds_alternative<Updater::Failed>(Updater::resultOf("<html>", "0.1.0")));
}

}  // namespace
}  // namespace korvalin
