/*
 * Tests the queue of permission requests that wait for the user. decide answers at once when a
 * decision is already stored; otherwise the request stays pending until answer, dismiss or
 * cancelRequests ends it. An answer is stored for the site that asked and then finishes the other
 * requests it settles, including those of other tabs. Askers record what they are told, so tests
 * can tell waiting, dismissed and decided apart.
 */
#include <gmock/gmock.h>

#include "support/StoreFixture.h"
#include "web/SitePermissionRequests.h"

using namespace korvalin;
using namespace korvalin::storetest;

namespace {

using P = SitePermission;
constexpr auto allowed = PermissionDecision::allow;
constexpr auto blocked = PermissionDecision::block;

// What an asker that was answered holds.
std::optional<std::optional<PermissionDecision>> toldThat(std::optional<PermissionDecision> decision) {
    // The added outer layer keeps two states apart: an asker told that there is no decision holds
    // a value, one that still waits holds none.
    return std::make_optional(decision);
}

// Records what each asker was told; absent while it still waits.
struct Asker {
    std::optional<std::optional<PermissionDecision>> told;
    SitePermissionRequests::Respond respond() {
        // The callback points back to this asker, which must therefore stay in place and outlive
        // the call. Even a dismissal fills the outer optional, so a second answer of any kind
        // fails the check.
        return [this](std::optional<PermissionDecision> d) {
            EXPECT_FALSE(told) << "an asker was answered twice";
            told = d;
        };
    }
};

class SitePermissionRequestsTest : public StoreTest {
protected:
    SitePermissionRequestsTest() {
        open();
        // Two tabs on one site show that an answer reaches beyond the tab it was given in.
        tabA = browser->openTab(*URL::parse("https://a.test/"));
        tabB = browser->openTab(*URL::parse("https://a.test/other"));
        profile = browser->activeSpace().profileID;
        requests = std::make_unique<SitePermissionRequests>(*browser);
        requests->changed.connect([this] { ++changes; });
    }
    // Members go in reverse order, so without this reset the counter would end before the requests
    // whose signal writes to it.
    ~SitePermissionRequestsTest() override { requests.reset(); }

    UUID tabA, tabB, profile;
    std::unique_ptr<SitePermissionRequests> requests;
    int changes = 0;
};

TEST_F(SitePermissionRequestsTest, AStoredDecisionAnswersAtOnce) {
    browser->setSitePermissionsForSite(allowed, {P::camera}, "a.test", profile);
    Asker asker;
    requests->decide({P::camera}, tabA, "a.test", asker.respond());
    EXPECT_EQ(asker.told, toldThat(allowed));
    EXPECT_TRUE(requests->pending().empty());
    // A request settled from the store does not enter the queue, so no change is signalled.
    EXPECT_EQ(changes, 0);
}

TEST_F(SitePermissionRequestsTest, AnAnswerFinishesEveryRequestItDecides) {
    Asker first, second, otherTab, both, elsewhere;
    requests->decide({P::camera}, tabA, "a.test", first.respond());
    requests->decide({P::camera}, tabA, "a.test", second.respond());
    requests->decide({P::camera}, tabB, "a.test", otherTab.respond());
    // This pair needs both permissions allowed, or one of them blocked, before it can finish.
    requests->decide({P::camera, P::microphone}, tabB, "a.test", both.respond());
    requests->decide({P::camera}, tabB, "b.test", elsewhere.respond());
    ASSERT_EQ(requests->pending().size(), 5u);
    EXPECT_EQ(requests->current(tabA)->id, requests->pending()[0].id);
    EXPECT_EQ(requests->current(std::nullopt), nullptr);

    requests->answer(requests->pending()[0].id, allowed);
    for (Asker* a : {&first, &second, &otherTab}) EXPECT_EQ(a->told, toldThat(allowed));
    EXPECT_FALSE(both.told) << "the microphone is still undecided";
    EXPECT_FALSE(elsewhere.told) << "another site";
    EXPECT_EQ(browser->sitePermissions().at(profile).at("a.test"),
              (std::map<SitePermission, PermissionDecision>{{P::camera, allowed}}));

    // The pair and the request for b.test are left, in the order they were made, so index 1 is
    // b.test.
    ASSERT_EQ(requests->pending().size(), 2u);
    requests->answer(requests->pending()[1].id, blocked);  // b.test's camera
    EXPECT_EQ(elsewhere.told, toldThat(blocked));
    EXPECT_FALSE(both.told) << "another site's answer";

    // Blocking the microphone decides the pair as a whole.
    Asker micro;
    requests->decide({P::microphone}, tabA, "a.test", micro.respond());
    // The camera is allowed by now, yet one blocked permission is enough to block the pair.
    requests->answer(requests->current(tabA)->id, blocked);
    EXPECT_EQ(both.told, toldThat(blocked));
    EXPECT_EQ(micro.told, toldThat(blocked));
    EXPECT_TRUE(requests->pending().empty());
}

TEST_F(SitePermissionRequestsTest, DismissCancelAndUnknownIDsStoreNothing) {
    Asker first, second, other;
    requests->decide({P::location}, tabA, "a.test", first.respond());
    requests->decide({P::camera}, tabA, "a.test", second.respond());
    requests->decide({P::location}, tabB, "a.test", other.respond());

    // An ID that is not in the queue must leave the three requests waiting.
    requests->answer(UUID::random(), allowed);
    requests->dismiss(UUID::random());
    EXPECT_EQ(requests->pending().size(), 3u);

    requests->dismiss(requests->current(tabA)->id);
    EXPECT_EQ(first.told, toldThat(std::nullopt));
    // Dismissing ends one request, not the tab's whole queue: the camera request behind it moves
    // up to be the current one.
    EXPECT_EQ(requests->current(tabA)->permissions, std::set<SitePermission>{P::camera});

    requests->cancelRequests(tabA);
    EXPECT_EQ(second.told, toldThat(std::nullopt));
    // Cancelling reaches the requests of the given tab alone, though this one is for the same
    // site.
    EXPECT_FALSE(other.told);
    EXPECT_TRUE(browser->sitePermissions().at(profile).empty());
}

TEST_F(SitePermissionRequestsTest, TheAnswerIsStoredForTheSiteThatAskedNotTheTabsNewAddress) {
    // The tab's address names b.test (a navigation is pending) while the a.test page still waits.
    const UUID moving = browser->openTab(*URL::parse("https://b.test/"));
    Asker asker;
    // The asking site is passed beside the tab and kept with the request. Reading the tab's
    // address when the answer comes would store the permission for b.test.
    requests->decide({P::camera}, moving, "a.test", asker.respond());
    requests->answer(requests->current(moving)->id, allowed);
    EXPECT_EQ(asker.told, toldThat(allowed));
    EXPECT_EQ(browser->permissionDecisionForSite({P::camera}, "a.test", profile), allowed);
    EXPECT_EQ(browser->permissionDecisionForSite({P::camera}, "b.test", profile), std::nullopt);
}

TEST_F(SitePermissionRequestsTest, AnAskerThatQueuesAgainWhileAnsweredIsAnsweredOnce) {
    Asker inner;
    bool asked = false;
    // Queues a new request from inside the answer, while the pending ones are being worked
    // through. The new one must be answered once, and the one already waiting behind must not be
    // skipped.
    requests->decide({P::camera}, tabA, "a.test", [&](std::optional<PermissionDecision>) {
        asked = true;
        requests->decide({P::camera}, tabB, "a.test", inner.respond());
    });
    Asker later;
    requests->decide({P::camera}, tabB, "a.test", later.respond());
    requests->answer(requests->current(tabA)->id, allowed);
    EXPECT_TRUE(asked);
    EXPECT_EQ(inner.told, toldThat(allowed));
    EXPECT_EQ(later.told, toldThat(allowed));
}

TEST_F(SitePermissionRequestsTest, APrivateWindowBlocksNotificationsWithoutAPrompt) {
    // The fixture's requests were built on the first browser, so they go before openPrivate() is
    // called. The test then makes its own for the private one.
    requests.reset();
    openPrivate();
    const UUID tab = browser->openTab(*URL::parse("https://a.test/"));
    SitePermissionRequests privateRequests(*browser);
    Asker asker;
    privateRequests.decide({P::notifications}, tab, "a.test", asker.respond());
    // The test stored no decision, so the block comes from the window being private.
    EXPECT_EQ(asker.told, toldThat(blocked));
    EXPECT_TRUE(privateRequests.pending().empty());
}

}  // namespace
