/*
 * Exercises permission decisions looked up by a site name and a Profile ID rather than through a
 * tab. Decisions go in with setSitePermissionsForSite and come back through
 * permissionDecisionForSite or the sitePermissions map. One test reopens the store to show that
 * they reach the Profile's database, another makes the insert fail, and the last asks a private
 * window.
 */
#include <gmock/gmock.h>

#include "support/StoreFixture.h"

using namespace korvalin;
using namespace korvalin::storetest;

namespace {

using BrowserSiteDecisionsTest = StoreTest;

using P = SitePermission;

TEST_F(BrowserSiteDecisionsTest, DecidesFromTheNamedSitesStoredDecisions) {
    // Two decisions are stored for a.test, camera allowed and location blocked, so microphone is
    // the undecided permission in the cases below.
    Browser& store = open();
    const UUID profile = store.activeSpace().profileID;
    store.setSitePermissionsForSite(allowed, {P::camera}, "a.test", profile);
    store.setSitePermissionsForSite(blocked, {P::location}, "a.test", profile);

    struct Case {
        std::set<SitePermission> asked;
        std::string site;
        std::optional<PermissionDecision> expected;
    };
    for (const Case& c : {
             Case{{P::camera}, "a.test", allowed},
             Case{{P::camera, P::microphone}, "a.test", std::nullopt},                // one undecided
             Case{{P::camera, P::location}, "a.test", blocked},                       // block wins
             Case{{P::microphone, P::location}, "a.test", blocked},                   // even over an undecided one
             Case{{}, "a.test", allowed}, Case{{P::camera}, "b.test", std::nullopt},  // another site
             Case{{P::camera}, "", blocked},                                          // no site
         }) {
        SCOPED_TRACE(c.site + " " + std::to_string(c.asked.size()));
        EXPECT_EQ(store.permissionDecisionForSite(c.asked, c.site, profile), c.expected);
    }
    // An unknown Profile counts as undecided, unlike an empty site, which is blocked.
    EXPECT_EQ(store.permissionDecisionForSite({P::camera}, "a.test", UUID::random()), std::nullopt);
}

TEST_F(BrowserSiteDecisionsTest, StoresAndRemovesDecisionsInTheProfilesDatabase) {
    Browser& store = open();
    const UUID profile = store.activeSpace().profileID;
    // Drops whatever opening announced, so that the next call returns only what the setter caused.
    takeChanges();
    store.setSitePermissionsForSite(allowed, {P::camera, P::microphone}, "a.test", profile);
    EXPECT_THAT(takeChanges(), testing::ElementsAre(BrowserField::sitePermissions));
    store.setSitePermissionsForSite(allowed, {P::camera}, "a.test", profile);
    EXPECT_TRUE(takeChanges().empty()) << "an unchanged decision is not announced";
    // Passing no decision removes the stored one; camera is not named here and has to survive.
    store.setSitePermissionsForSite(std::nullopt, {P::microphone}, "a.test", profile);

    open();  // as after a restart
    const std::map<SitePermission, PermissionDecision> expected{{P::camera, allowed}};
    EXPECT_EQ(browser->sitePermissions().at(profile).at("a.test"), expected);

    browser->setSitePermissionsForSite(std::nullopt, {P::camera}, "a.test", profile);
    // The site's key goes with its last decision, while the Profile keeps its own, now empty,
    // entry.
    EXPECT_EQ(browser->sitePermissions().at(profile).count("a.test"), 0u);
    // An empty site and an unknown Profile are both ignored without an entry or a logged error.
    browser->setSitePermissionsForSite(allowed, {P::camera}, "", profile);
    browser->setSitePermissionsForSite(allowed, {P::camera}, "a.test", UUID::random());
    EXPECT_TRUE(browser->sitePermissions().at(profile).empty());
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserSiteDecisionsTest, AFailedWriteIsLoggedAndKeptInMemory) {
    Browser& store = open();
    const UUID profile = store.activeSpace().profileID;
    // Has to come before the setter, whose insert is the write that must fail.
    refuse(profileDatabase(profile), "INSERT", "sitePermission");
    store.setSitePermissionsForSite(allowed, {P::camera}, "a.test", profile);
    EXPECT_EQ(store.permissionDecisionForSite({P::camera}, "a.test", profile), allowed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], testing::StartsWith("Saving the Site Permissions of a site failed: "));
}

TEST_F(BrowserSiteDecisionsTest, APrivateWindowBlocksNotificationsWithoutAsking) {
    Browser& store = openPrivate();
    const UUID profile = store.activeSpace().profileID;
    // Nothing is stored here: notifications alone turn the whole set to blocked, and camera asked
    // by itself stays undecided.
    EXPECT_EQ(store.permissionDecisionForSite({P::notifications, P::camera}, "a.test", profile), blocked);
    EXPECT_EQ(store.permissionDecisionForSite({P::camera}, "a.test", profile), std::nullopt);
}

}  // namespace
