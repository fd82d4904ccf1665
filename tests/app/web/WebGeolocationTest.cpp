/*
 * Plays a page that talks to the geolocation bridge. A message goes in through receive together
 * with the tab, the tab's site and the host the page names for itself. A request message asks for
 * permission through the queue, while a locate message needs a stored allow and then takes a
 * recent fix or asks the fake provider. Replies are kept as JSON in Answer objects, so a test can
 * see whether the page still waits.
 */
#include <gtest/gtest.h>

#include "support/FakeLocationProvider.h"
#include "support/StoreFixture.h"
#include "web/SitePermissionRequests.h"
#include "web/WebGeolocation.h"

using namespace korvalin;
using namespace korvalin::storetest;
using nlohmann::json;

namespace {

constexpr auto allowed = PermissionDecision::allow;
constexpr auto blocked = PermissionDecision::block;
const std::string site = "maps.example";

class WebGeolocationTest : public StoreTest {
protected:
    WebGeolocationTest() {
        open();
        requests = std::make_unique<SitePermissionRequests>(*browser);
        auto fake = std::make_unique<FakeLocationProvider>();
        // The bridge takes over the provider. This plain pointer steers the fake and is valid only
        // while the bridge lives.
        provider = fake.get();
        bridge = std::make_unique<WebGeolocation>(*browser, *requests, std::move(fake), clock());
        tab = browser->openTab(url("https://" + site + "/map"));
    }

    // What the page was answered; absent while the answer is still awaited.
    struct Answer {
        std::optional<json> reply;
        WebGeolocation::Reply callback() {
            return [this](json value) {
                EXPECT_FALSE(reply) << "a message was answered twice";
                reply = std::move(value);
            };
        }
    };

    // Each inner pair begins with a string, so the JSON library builds an object here, not an
    // array.
    json fromPage(json message, const std::string& host = site) { return {{"host", host}, {"message", message}}; }
    Answer& send(json message) {
        // Each Answer has its own allocation, so the returned reference and the pointer inside the
        // callback stay valid while the vector grows.
        answers.push_back(std::make_unique<Answer>());
        bridge->receive(tab, site, fromPage(std::move(message)), answers.back()->callback());
        return *answers.back();
    }
    // The age is in milliseconds here, whereas fixAgo takes seconds.
    Answer& locate(double maximumAge = 0) { return send({{"type", "locate"}, {"maximumAge", maximumAge}}); }
    void store(SitePermission permission, PermissionDecision decision, const std::string& at = site) {
        browser->setSitePermissionsForSite(decision, {permission}, at, browser->profileOfTab(tab)->id);
    }
    Location fixAgo(double seconds) {
        // Measured from the fixture's own time, not the system's, so the age of a fix is exact.
        return Location{52.52, 13.405, 35, 90, 1.5, now.adding(-seconds)};
    }

    std::unique_ptr<SitePermissionRequests> requests;
    FakeLocationProvider* provider = nullptr;
    // Declared after the requests it was given, so it is destroyed before them.
    std::unique_ptr<WebGeolocation> bridge;
    std::vector<std::unique_ptr<Answer>> answers;
    UUID tab;
};

TEST_F(WebGeolocationTest, TheScriptCarriesTheProfilesLocationDecisions) {
    store(SitePermission::location, allowed);
    store(SitePermission::location, blocked, "spy.example");
    store(SitePermission::camera, allowed, "camera.example");
    const std::string script = bridge->script(browser->profileOfTab(tab)->id);
    EXPECT_NE(script.find(R"(const decisions = ({"maps.example":"granted","spy.example":"denied"});)"),
              std::string::npos);
    // The search minds case: the variable named decisions stays in the script, the upper case word
    // must not.
    EXPECT_EQ(script.find("DECISIONS"), std::string::npos);
    EXPECT_EQ(script.find("camera.example"), std::string::npos);

    // Decisions belong to a profile, so a new one starts with an empty object.
    const UUID other = *browser->createProfile("Work");
    EXPECT_NE(bridge->script(other).find("const decisions = ({});"), std::string::npos)
        << "another Profile has decisions of its own";
}

TEST_F(WebGeolocationTest, AStoredAllowLocatesAtOnceAndOneFixAnswersEveryWaiter) {
    store(SitePermission::location, allowed);
    EXPECT_EQ(send({{"type", "request"}}).reply, json("granted"));
    EXPECT_TRUE(requests->pending().empty());

    Answer& first = locate();
    Answer& second = locate();
    EXPECT_EQ(provider->requestCount(), 1) << "two waiters share one request";
    EXPECT_FALSE(first.reply);
    // The fix arrives after both asked and must finish both with the same position.
    provider->finish(fixAgo(0));
    ASSERT_TRUE(first.reply);
    EXPECT_EQ(first.reply, second.reply);
    EXPECT_EQ((*first.reply)["latitude"], 52.52);

    // A request after the fix starts a new one.
    advance(1);
    // The first fix is a second old by now and the maximum age is 0, so it cannot serve and the
    // count rises to 2.
    locate();
    EXPECT_EQ(provider->requestCount(), 2);
}

TEST_F(WebGeolocationTest, ARecentEnoughFixAnswersWithoutAskingTheService) {
    store(SitePermission::location, allowed);
    provider->setLastLocation(fixAgo(10));
    EXPECT_TRUE(locate(60'000).reply);
    // The limit itself still counts as recent: the fix is 10 seconds old, so 10'000 accepts it and
    // 9'999 does not.
    EXPECT_TRUE(locate(10'000).reply);
    EXPECT_EQ(provider->requestCount(), 0);
    EXPECT_FALSE(locate(9'999).reply);
    EXPECT_FALSE(locate(0).reply);
    EXPECT_FALSE(send({{"type", "locate"}, {"maximumAge", "soon"}}).reply) << "not a number counts as 0";
    // The three unanswered messages share the one request that is still running.
    EXPECT_EQ(provider->requestCount(), 1);
}

TEST_F(WebGeolocationTest, APositionLeavesOutWhatIsUnknown) {
    Location known{52.52, 13.405, 35, 270, 1.5, Date::fromUnix(1'700'000'000.25)};
    // Unix seconds become milliseconds for the page, with the fraction kept: .25 of a second adds
    // 250.
    EXPECT_EQ(WebGeolocation::position(known), (json{{"latitude", 52.52},
                                                     {"longitude", 13.405},
                                                     {"accuracy", 35},
                                                     {"timestamp", 1'700'000'000'250.0},
                                                     {"heading", 270},
                                                     {"speed", 1.5}}));
    Location unknown = known;
    // A negative course or speed marks an unknown value. Its key is left out, so that the page
    // does not take -1 for a heading.
    unknown.course = -1;
    unknown.speed = -0.5;
    const json reply = WebGeolocation::position(unknown);
    for (const char* key : {"heading", "speed", "altitude", "altitudeAccuracy"}) EXPECT_FALSE(reply.contains(key));
}

TEST_F(WebGeolocationTest, RefusalsAndFailuresReachThePageAsErrors) {
    // Locating does not prompt. With nothing stored it is refused just like a block, and the queue
    // is used by request messages instead.
    EXPECT_EQ(locate().reply, json({{"error", 1}, {"message", "User denied Geolocation"}})) << "nothing stored";
    store(SitePermission::location, blocked);
    EXPECT_EQ(locate().reply, json({{"error", 1}, {"message", "User denied Geolocation"}}));
    EXPECT_EQ(provider->requestCount(), 0);

    store(SitePermission::location, allowed);
    Answer& refused = locate();
    // The flag tells a refusal from a failed search: true gives error 1 with a fixed text in place
    // of the provider's, false gives error 2 with the provider's own words.
    provider->finish(LocationFailure{true, "Access denied"});
    EXPECT_EQ(refused.reply, json({{"error", 1}, {"message", "Location Services are off for Korvalin"}}));
    Answer& failed = locate();
    provider->finish(LocationFailure{false, "No WiFi networks found"});
    EXPECT_EQ(failed.reply, json({{"error", 2}, {"message", "No WiFi networks found"}}));
}

TEST_F(WebGeolocationTest, ARequestWaitsForTheUsersAnswer) {
    struct Case {
        std::optional<PermissionDecision> answer;
        const char* reply;
    };
    for (const Case& c : {Case{allowed, "granted"}, Case{blocked, "denied"}, Case{std::nullopt, "prompt"}}) {
        // Drops the decision of the round before; with it still stored, the next request would be
        // answered at once and nothing would be pending.
        browser->resetSitePermissions(tab);
        Answer& asked = send({{"type", "request"}});
        ASSERT_EQ(requests->pending().size(), 1u);
        EXPECT_EQ(requests->pending().front().site, site);
        EXPECT_FALSE(asked.reply);
        if (c.answer)
            requests->answer(requests->pending().front().id, *c.answer);
        else
            requests->dismiss(requests->pending().front().id);
        // A dismissal stores no decision, so the page hears "prompt" and may ask again.
        EXPECT_EQ(asked.reply, json(c.reply));
    }
}

TEST_F(WebGeolocationTest, OnlyTheTabsOwnPageIsAnswered) {
    store(SitePermission::location, allowed);
    provider->setLastLocation(fixAgo(0));
    // With the stored allow and a fresh fix, this message would get a position at once from the
    // right page. A null reply below therefore comes from the case's own defect.
    const json locateNow = {{"type", "locate"}, {"maximumAge", 1000}};
    struct Case {
        const char* what;
        std::optional<UUID> tab;
        std::optional<std::string> pageSite;
        json body;
    };
    const Case cases[] = {
        {"a document of another site", tab, site, fromPage(locateNow, "elsewhere.example")},
        {"no host", tab, site, json{{"message", locateNow}}},
        {"a tab the cache does not know", std::nullopt, site, fromPage(locateNow)},
        {"a tab without a committed page", tab, std::nullopt, fromPage(locateNow)},
        {"no type", tab, site, fromPage({{"maximumAge", 0}})},
        {"an unknown type", tab, site, fromPage({{"type", "watch"}})},
        {"not an object", tab, site, json("locate")},
    };
    for (const Case& c : cases) {
        Answer answer;
        bridge->receive(c.tab, c.pageSite, c.body, answer.callback());
        // A null reply is still a reply: each message is answered before receive returns, and none
        // is left waiting.
        EXPECT_EQ(answer.reply, json(nullptr)) << c.what;
    }
    EXPECT_TRUE(requests->pending().empty());
}

}  // namespace
