/*
 * Checks page zoom and site permissions as reached through a tab's ID: the store takes the host of
 * the tab's page and the tab's Profile, and keeps both values under that pair. The fixture seeds
 * two Profiles whose tabs partly share a host, and leaves opening the store to the tests. They
 * then compare the answers in memory with the announced fields, the rows in the Profile's database
 * and, in several cases, the answers after another open().
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/StoreFixture.h"

using namespace korvalin;
using namespace korvalin::storetest;

namespace {

using enum SitePermission;
using Decisions = std::map<SitePermission, PermissionDecision>;

// Profiles home and work. Space A (home, active): t1 and t2 on site.example,
// other on other.example, blank on a page without host. Space W (work): w1 on
// site.example.
struct BrowserSitePermissionsTest : StoreTest {
    Profile home{UUID::random(), "Default", true};
    Profile work{UUID::random(), "Work", false};
    // t1 and t2 differ in scheme, port, path and query, so whatever they share can only come from
    // the host.
    Tab t1 = makeTab("https://site.example/a");
    Tab t2 = makeTab("http://site.example:8080/b?q=1");
    Tab other = makeTab("https://other.example/");
    Tab blank = makeTab("about:blank");
    // Sits in Space A as well. Its address has an empty host, which has to count as no site, just
    // as for blank.
    Tab file = makeTab("file:///home/user/page.html");
    Tab w1 = makeTab("https://site.example/");

    // Only seeds the state. No store is opened yet, so a test can still change the database first,
    // as the zoom test does.
    void SetUp() override {
        Space a = makeSpace(home.id, "A");
        a.unpinnedItems = {tabItem(t1), tabItem(t2), tabItem(other), tabItem(blank), tabItem(file)};
        a.visibleItemID = t1.id;
        Space w = makeSpace(work.id, "W");
        w.unpinnedItems = {tabItem(w1)};
        BrowserState state = makeState(a);
        state.spaces.push_back(w);
        seed({home, work}, state);
    }

    // The table name goes into the SQL as it stands, so pass only fixed names.
    std::int64_t rows(const UUID& profileID, const std::string& table) {
        return count(profileDatabase(profileID), "SELECT count(*) FROM " + table);
    }
};

TEST_F(BrowserSitePermissionsTest, ZoomMovesByStepsAndStopsAtBothEnds) {
    struct Case {
        double from;
        bool in;
        double to;
    };
    // A zoom between two steps moves to the nearest one in the asked direction: 1.1 goes in to
    // 1.15 and out to 1.0. At or beyond an end, moving outward changes nothing (3.0 and 4.0 in,
    // 0.5 and 0.2 out), while moving back from 0.2 lands on the lowest step, 0.5.
    const std::vector<Case> cases = {
        {1.0, true, 1.15}, {1.15, true, 1.25}, {1.0, false, 0.85}, {0.85, false, 0.75},
        {3.0, true, 3.0},  {0.5, false, 0.5},  {1.1, true, 1.15},  {1.1, false, 1.0},
        {2.5, true, 3.0},  {4.0, true, 4.0},   {0.2, false, 0.2},  {0.2, true, 0.5},
    };
    for (const Case& c : cases) {
        // Removes the row the case before left. The open() below is what makes the store see the
        // cleared table.
        execute(profileDatabase(home.id), "DELETE FROM pageZoom");
        // A zoom of 1.0 is expressed by having no row. Saving through the database instead of the
        // store allows values that are no step, such as 1.1 or 4.0.
        if (c.from != 1.0) ProfileDatabase::open(home.id, appFile()).savePageZoom(c.from, "site.example");
        open();
        // Compares doubles exactly, so the stored value must come back unrounded. If it did not,
        // the step checks below would start from the wrong value.
        ASSERT_EQ(browser->pageZoom(t1.id), c.from);
        // Created after open() and right before the zoom, so that a write it reports is the zoom's
        // own.
        WriteWatch watch(profileDatabase(home.id));
        c.in ? browser->zoomIn(t1.id) : browser->zoomOut(t1.id);
        EXPECT_EQ(browser->pageZoom(t1.id), c.to) << c.from << (c.in ? " in" : " out");
        EXPECT_TRUE(watch.wroteSinceLastAsked()) << "written again even when unchanged";
        // The stored value matches, and 1.0 is never stored.
        open();
        EXPECT_EQ(browser->pageZoom(t1.id), c.to);
        // Only the case 1.1 out ends at 1.0, and there the row saved above has to be gone.
        EXPECT_EQ(rows(home.id, "pageZoom"), c.to == 1.0 ? 0 : 1);
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserSitePermissionsTest, ZoomBelongsToTheSiteInItsProfile) {
    open();
    browser->zoomIn(t1.id);
    EXPECT_EQ(browser->pageZoom(t2.id), 1.15);  // same host, other scheme and port
    EXPECT_EQ(browser->pageZoom(w1.id), 1.0);   // same host, other Profile
    EXPECT_EQ(browser->pageZoom(other.id), 1.0);
    EXPECT_EQ(browser->pageZooms().at(home.id), (Browser::SiteZooms{{"site.example", 1.15}}));
    // One announcement is enough, although the new zoom applies to both t1 and t2.
    EXPECT_EQ(takeChanges(), std::vector<BrowserField>{BrowserField::pageZooms});

    // t2 undoes what t1 did, since both use the one value of their host. Back at 1.0 the site's
    // entry disappears, but the Profile's empty map stays, which is why at() still works.
    browser->zoomOut(t2.id);  // back to 1.0 step by step
    EXPECT_TRUE(browser->pageZooms().at(home.id).empty());
    EXPECT_EQ(rows(home.id, "pageZoom"), 0);
    browser->zoomIn(t1.id);
    browser->resetZoom(t1.id);
    EXPECT_TRUE(browser->pageZooms().at(home.id).empty());
    EXPECT_EQ(rows(home.id, "pageZoom"), 0);
}

TEST_F(BrowserSitePermissionsTest, ATabWithoutSiteGetsNeutralAnswersAndChangesNothing) {
    open();
    UUID unknown = UUID::random();
    // Covers a tab whose page has no host and an ID that belongs to no tab; both get the same
    // answers.
    for (const UUID& id : {blank.id, unknown}) {
        EXPECT_EQ(browser->site(id), std::nullopt);
        browser->zoomIn(id);
        browser->setSitePermissions(allowed, {camera}, id);
        EXPECT_EQ(browser->pageZoom(id), 1.0);
        EXPECT_TRUE(browser->sitePermissions(id).empty());
        EXPECT_EQ(browser->permissionDecision({camera}, id), blocked);
        // Without a site even an empty question is blocked, whereas on a real site an empty set is
        // allowed.
        EXPECT_EQ(browser->permissionDecision({}, id), blocked);
    }
    EXPECT_TRUE(takeChanges().empty());
    // Row counts cannot be negative, so a sum of 0 proves both tables empty.
    EXPECT_EQ(rows(home.id, "pageZoom") + rows(home.id, "sitePermission"), 0);
    // A local file's empty host is no site either.
    EXPECT_EQ(browser->site(file.id), std::nullopt);
    EXPECT_EQ(browser->site(t2.id), "site.example");
}

TEST_F(BrowserSitePermissionsTest, OneDecisionCoversASet) {
    struct Case {
        Decisions stored;
        std::set<SitePermission> asked;
        std::optional<PermissionDecision> answer;
    };
    // One blocked permission decides the set; failing that, one undecided permission leaves it
    // undecided; otherwise it is allowed. The empty set has neither and so is allowed even with
    // nothing stored.
    const std::vector<Case> cases = {
        {{{camera, allowed}, {microphone, blocked}}, {camera, microphone}, blocked},
        {{{camera, allowed}}, {camera, microphone}, std::nullopt},
        {{{camera, blocked}}, {camera, microphone}, blocked},  // block wins over undecided
        {{{camera, allowed}, {microphone, allowed}}, {camera, microphone}, allowed},
        {{}, {}, allowed},
        {{}, {location}, std::nullopt},
        {{{notifications, allowed}}, {notifications}, allowed},
    };
    open();
    for (const Case& c : cases) {
        // Clears the case before, whose decisions would otherwise mix with this one's. The last
        // case is not cleared, and the checks after the loop use its notifications decision.
        browser->resetSitePermissions(t1.id);
        for (const auto& [permission, decision] : c.stored) browser->setSitePermissions(decision, {permission}, t1.id);
        EXPECT_EQ(browser->sitePermissions(t1.id), c.stored);
        EXPECT_EQ(browser->permissionDecision(c.asked, t1.id), c.answer) << c.asked.size();
    }
    // Shared by the site's tabs of one Profile, not by another Profile's.
    EXPECT_EQ(browser->sitePermissions(t2.id), (Decisions{{notifications, allowed}}));
    EXPECT_TRUE(browser->sitePermissions(w1.id).empty());
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserSitePermissionsTest, APrivateStoreBlocksEveryQuestionThatIncludesNotifications) {
    Browser& store = openPrivate();
    UUID id = store.openTab(url("https://chat.example/"));
    // The explicit allow does not help notifications, not even next to an allowed location.
    // Location asked alone is allowed, so a private store does keep decisions.
    store.setSitePermissions(allowed, {notifications, location}, id);
    EXPECT_EQ(store.permissionDecision({notifications}, id), blocked);
    EXPECT_EQ(store.permissionDecision({notifications, location}, id), blocked);
    EXPECT_EQ(store.permissionDecision({location}, id), allowed);
    EXPECT_EQ(store.permissionDecision({camera}, id), std::nullopt);
}

TEST_F(BrowserSitePermissionsTest, DecisionsAreStoredAsRowsAndResetRemovesThemAll) {
    open();
    browser->setSitePermissions(allowed, {camera, microphone}, t1.id);
    // Each permission takes a row of its own.
    EXPECT_EQ(rows(home.id, "sitePermission"), 2);
    // Gives site.example both an allowed and a blocked row, and other.example one row that the
    // reset must not touch.
    browser->setSitePermissions(blocked, {camera}, t1.id);
    browser->setSitePermissions(allowed, {location}, other.id);
    takeChanges();
    browser->resetSitePermissions(t1.id);
    EXPECT_EQ(takeChanges(), std::vector<BrowserField>{BrowserField::sitePermissions});
    // The row left is the location decision of other.example.
    EXPECT_EQ(rows(home.id, "sitePermission"), 1);
    EXPECT_TRUE(browser->sitePermissions(t1.id).empty());

    open();
    EXPECT_TRUE(browser->sitePermissions(t1.id).empty());
    EXPECT_EQ(browser->sitePermissions(other.id), (Decisions{{location, allowed}}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserSitePermissionsTest, ListsTheSitesWithADecisionForOnePermission) {
    open();
    // The three decisions differ in permission, site or Profile. Camera on other.example must be
    // filtered out, and site.example has opposite location answers in the two Profiles, so mixing
    // them up would show.
    browser->setSitePermissions(allowed, {location}, t1.id);
    browser->setSitePermissions(blocked, {camera}, other.id);
    browser->setSitePermissions(blocked, {location}, w1.id);
    EXPECT_EQ(browser->sitePermissionDecisions(location, home.id),
              (std::map<std::string, PermissionDecision>{{"site.example", allowed}}));
    EXPECT_EQ(browser->sitePermissionDecisions(location, work.id),
              (std::map<std::string, PermissionDecision>{{"site.example", blocked}}));
    // An unknown Profile yields an empty map instead of an exception.
    EXPECT_TRUE(browser->sitePermissionDecisions(location, UUID::random()).empty());
}

TEST_F(BrowserSitePermissionsTest, AFailedWriteIsLoggedAndTheChangeKept) {
    open();
    refuse(profileDatabase(home.id), "INSERT", "pageZoom");
    refuse(profileDatabase(home.id), "INSERT", "sitePermission");
    browser->zoomIn(t1.id);
    // Two permissions go into one write, so the refusal is logged once and not per permission.
    browser->setSitePermissions(allowed, {camera, microphone}, t1.id);
    EXPECT_EQ(browser->pageZoom(t1.id), 1.15);
    EXPECT_EQ(browser->permissionDecision({camera, microphone}, t1.id), allowed);
    EXPECT_EQ(errors(), (std::vector<std::string>{"Saving the Page Zoom of a site failed: refused",
                                                  "Saving the Site Permissions of a site failed: refused"}));
    // The whole write was rolled back: no row of the pair stays behind.
    EXPECT_EQ(rows(home.id, "sitePermission"), 0);
}

}  // namespace
