/*
 * Exercises a Browser store's handling of Extensions, checking each outcome in memory, in the
 * announced changes, in the error log and once more in a store reopened from the same data. Tests
 * get the Profile IDs `home` and `work` from openWithTwoProfiles, which also discards the
 * announcements of the setup, so a later takeChanges reports just the test's own operations.
 * Operations that must have no effect run through expectIgnored. Failures are forced by refusing
 * one kind of statement on the extension table, and are allowed again before the reopened store is
 * compared.
 */
#include <gmock/gmock.h>

#include "support/StoreFixture.h"

using namespace korvalin;
using namespace korvalin::storetest;

namespace {

using Permission = Extension::Permission;
using Permissions = std::set<Permission>;

// "tabs" and any all-sites pattern carry a warning; "storage" and "alarms" do not.
const Permission tabs = Permission::named("tabs");
// The expected results depend on this split: permissionsToAsk allows `storage` and `alarms` by
// itself but hands `tabs` back for a decision, so swapping one kind for the other changes what the
// tests must expect.
const Permission storage = Permission::named("storage");
const Permission alarms = Permission::named("alarms");
const Permission allSites = Permission::sites("<all_urls>");

// `home` and `work` name no Profile until openWithTwoProfiles has run. Each run assigns them anew,
// so a test that opens a fresh store in a loop must read them again after the call.
class BrowserExtensionsTest : public StoreTest {
protected:
    // The main store with its default Profile `home` and a second Profile `work`.
    Browser& openWithTwoProfiles() {
        Browser& store = open();
        home = store.activeSpace().profileID;
        work = *store.createProfile("Work");
        // Creating a Profile announces changes of its own, which would otherwise turn up in the
        // first list a test takes.
        takeChanges();
        return store;
    }

    // Asserts that an operation changed nothing: no write, no announcement, no log.
    void expectIgnored(const std::function<void()>& operation) {
        // A copy, so it keeps the old list while the operation works on the store.
        const auto before = browser->extensions();
        // The watch and the emptied change list have to be in place before the operation, because
        // both report what happened since this point.
        WriteWatch writes(appDatabase());
        takeChanges();
        operation();
        EXPECT_EQ(browser->extensions(), before);
        EXPECT_FALSE(writes.wroteSinceLastAsked());
        EXPECT_TRUE(takeChanges().empty());
        // Reading the log does not empty it, so an error logged earlier in the test fails here
        // too. A test that provokes an error clears the log before calling this.
        EXPECT_TRUE(errors().empty());
    }

    UUID home;
    UUID work;
};

}  // namespace

TEST_F(BrowserExtensionsTest, InstallAppendsNewExtensionsPerProfileAndStoresThem) {
    Browser& store = openWithTwoProfiles();
    const std::optional<UUID> first = store.installExtension("Alpha", home, {tabs}, "store-a");
    const std::optional<UUID> second = store.installExtension("Beta", home, {}, std::nullopt);
    const std::optional<UUID> elsewhere = store.installExtension("Alpha", work, {storage}, std::nullopt);
    ASSERT_TRUE(first && second && elsewhere);
    // As a set, equal IDs would collapse. The two Extensions named Alpha live in different
    // Profiles and must still count separately, giving three.
    EXPECT_EQ(ids({*first, *second, *elsewhere}).size(), 3u);
    // Announcements are not merged across operations: three installs with no takeChanges between
    // them leave three entries.
    EXPECT_EQ(takeChanges(), std::vector<BrowserField>(3, BrowserField::extensions));

    // The values are ID, name, pinned, allowed, refused and store ID. A new Extension starts
    // pinned, with the passed permissions allowed and nothing refused, and the list keeps the
    // order of installation.
    const std::vector<Extension> homeList{Extension{*first, "Alpha", true, {tabs}, {}, "store-a"},
                                          Extension{*second, "Beta", true, {}, {}, std::nullopt}};
    const std::vector<Extension> workList{Extension{*elsewhere, "Alpha", true, {storage}, {}, std::nullopt}};
    EXPECT_EQ(store.extensions(home), homeList);
    EXPECT_EQ(store.extensions(work), workList);
    // An unknown Profile gives an empty list and an unknown Extension gives no value; neither is
    // an error, as the empty log at the end confirms.
    EXPECT_EQ(store.extensions(UUID::random()), std::vector<Extension>{});
    EXPECT_EQ(store.extension(*elsewhere), workList[0]);
    EXPECT_EQ(store.extension(UUID::random()), std::nullopt);

    Browser& reopened = open();
    EXPECT_EQ(reopened.extensions(home), homeList);
    EXPECT_EQ(reopened.extensions(work), workList);
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserExtensionsTest, InstallationMatchesByStoreIDThenByNameWithinItsProfile) {
    struct Case {
        const char* name;
        std::string named;
        bool inWork;
        std::optional<std::string> storeID;
        int updates;  // index into {alpha, beta}, -1 for a new extension
    };
    // Each case meets the same two Extensions in `home`: Alpha with store ID store-a, and Beta
    // without one. In the first case store-a selects Alpha, which then takes the name Beta
    // although another Extension already has it. In the last case both name and store ID would
    // match Alpha, but the install goes to `work`, so a new Extension results.
    const std::vector<Case> cases{
        {"the store ID wins over another's name", "Beta", false, "store-a", 0},
        {"an unknown store ID falls back to the name", "Beta", false, "store-x", 1},
        {"a folder install matches a store extension by name", "Alpha", false, std::nullopt, 0},
        {"no store ID and no name is new", "Gamma", false, "store-x", -1},
        {"another Profile's extension is not matched", "Alpha", true, "store-a", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is released before its folder is deleted. Starting from nothing matters
        // because an install renames or adds Extensions and would alter what the next case
        // matches.
        browser.reset();
        std::filesystem::remove_all(folder / "Data");
        Browser& store = openWithTwoProfiles();
        const UUID alpha = *store.installExtension("Alpha", home, {storage}, "store-a");
        const UUID beta = *store.installExtension("Beta", home, {}, std::nullopt);
        const UUID profile = c.inWork ? work : home;
        const std::optional<UUID> expected =
            c.updates < 0 ? std::nullopt : std::optional(c.updates == 0 ? alpha : beta);

        // This has to be asked before the install, which would itself create a match or widen the
        // allowed set. Alpha already has `storage`, so only `tabs` is added; Beta and a new
        // Extension have nothing allowed, so both permissions are.
        const ExtensionInstallation described = store.installation(c.named, profile, {storage, tabs}, c.storeID);
        EXPECT_EQ(described,
                  (ExtensionInstallation{c.named, expected,
                                         expected == alpha ? Permissions{tabs} : Permissions{storage, tabs}}));

        const std::optional<UUID> installed = store.installExtension(c.named, profile, {tabs}, c.storeID);
        ASSERT_TRUE(installed);
        // A new Extension has no ID known beforehand; the count below tells it from an update.
        if (expected) {
            EXPECT_EQ(*installed, *expected);
        }
        const Extension result = *store.extension(*installed);
        EXPECT_EQ(result.name, c.named);
        EXPECT_EQ(result.chromeWebStoreID, c.storeID);  // an update also clears a stored ID
        // Home begins with two Extensions, and only a new one installed there makes three. Gamma
        // gives 3, while Alpha installed in `work` leaves 2.
        EXPECT_EQ(store.extensions(home).size(), c.updates < 0 && !c.inWork ? 3u : 2u);
        EXPECT_EQ(open().extension(*installed), result);
    }
}

TEST_F(BrowserExtensionsTest, UpdateGrowsAllowedEmptiesRefusedAndKeepsPinning) {
    Browser& store = openWithTwoProfiles();
    const UUID id = *store.installExtension("Alpha", home, {storage}, std::nullopt);
    store.unpinExtension(id);
    store.refusePermissions({tabs, allSites}, id);

    // A refused permission counts as added again, and the update asks for it.
    const ExtensionInstallation update = store.installation("Alpha", home, {storage, tabs, allSites}, std::nullopt);
    // `storage` is missing because it is already allowed.
    EXPECT_EQ(update.added, (Permissions{tabs, allSites}));
    EXPECT_TRUE(update.needsConfirmation());

    // Allowing only one of them leaves the other undecided, not refused.
    EXPECT_EQ(store.installExtension("Alpha", home, {tabs}, std::nullopt), id);
    // The install passed only `tabs`, yet `storage` remains: an update adds to the allowed set
    // instead of replacing it. Both refusals are gone, and the Extension is still unpinned.
    const Extension updated{id, "Alpha", false, {storage, tabs}, {}, std::nullopt};
    EXPECT_EQ(store.extension(id), updated);
    // A refused permission would not be returned, so getting `allSites` back proves that its
    // refusal was dropped. Asking records no decision about it, which the reopened store confirms.
    EXPECT_EQ(store.permissionsToAsk({allSites}, id), Permissions{allSites});
    EXPECT_EQ(open().extension(id), updated);
}

TEST_F(BrowserExtensionsTest, PinningAllowingAndRefusingAreStored) {
    Browser& store = openWithTwoProfiles();
    const UUID id = *store.installExtension("Alpha", work, {storage}, std::nullopt);

    store.unpinExtension(id);
    EXPECT_FALSE(store.extension(id)->isPinned);
    store.allowPermissions({tabs, alarms}, id);
    store.refusePermissions({storage, tabs}, id);
    // The latest decision wins, and a permission sits in one set at most. Allowed goes from
    // {storage} to {storage, tabs, alarms}, then refusing {storage, tabs} moves those two over and
    // leaves {alarms}.
    EXPECT_EQ(store.extension(id), (Extension{id, "Alpha", false, {alarms}, {storage, tabs}, std::nullopt}));
    store.allowPermissions({tabs}, id);
    store.pinExtension(id);
    const Extension expected{id, "Alpha", true, {alarms, tabs}, {storage}, std::nullopt};
    EXPECT_EQ(store.extension(id), expected);
    EXPECT_EQ(open().extension(id), expected);

    // Pinning a pinned extension still writes its row (an identical row leaves
    // the file untouched, so a refused update shows the attempt), and announces nothing.
    takeChanges();
    browser->pinExtension(id);
    EXPECT_TRUE(takeChanges().empty());
    refuse(appDatabase(), "UPDATE", "extension");
    browser->pinExtension(id);
    EXPECT_EQ(errors(), std::vector<std::string>{"Saving Extension Alpha failed: refused"});
    allow(appDatabase(), "UPDATE", "extension");
    logged.clear();

    // Empty sets write nothing.
    expectIgnored([&] { browser->allowPermissions({}, id); });
    expectIgnored([&] { browser->refusePermissions({}, id); });
}

TEST_F(BrowserExtensionsTest, PermissionsToAskAllowsHarmlessOnesAndNeverAsksRefusedOnes) {
    Browser& store = openWithTwoProfiles();
    const UUID id = *store.installExtension("Alpha", home, {storage}, std::nullopt);
    store.refusePermissions({allSites}, id);

    // Each permission takes a different path: `storage` is allowed already, `alarms` carries no
    // warning and is allowed on the spot, `allSites` was refused, and only `tabs` needs an answer.
    EXPECT_EQ(store.permissionsToAsk({storage, alarms, tabs, allSites}, id), Permissions{tabs});
    // The question itself stored `alarms`. `tabs` is in neither set until someone decides.
    const Extension expected{id, "Alpha", true, {storage, alarms}, {allSites}, std::nullopt};
    EXPECT_EQ(store.extension(id), expected);
    EXPECT_EQ(open().extension(id), expected);

    // Everything requested is decided already: nothing to ask, nothing written.
    expectIgnored([&] { EXPECT_TRUE(browser->permissionsToAsk({storage, allSites}, id).empty()); });
}

TEST_F(BrowserExtensionsTest, RefusedInPrivateWindowsAndIgnoredForUnknownIDs) {
    Browser& privateStore = openPrivate();
    // A real Profile of the private store, so the refusal below cannot come from an unknown ID.
    const UUID privateProfile = privateStore.activeSpace().profileID;
    EXPECT_EQ(privateStore.installExtension("Alpha", privateProfile, {storage}, std::nullopt), std::nullopt);
    EXPECT_TRUE(privateStore.extensions().empty());
    EXPECT_TRUE(takeChanges().empty());

    Browser& store = openWithTwoProfiles();
    const UUID id = *store.installExtension("Alpha", home, {storage}, std::nullopt);
    const UUID nothing = UUID::random();
    expectIgnored([&] { EXPECT_EQ(browser->installExtension("Beta", nothing, {}, std::nullopt), std::nullopt); });
    expectIgnored([&] { browser->pinExtension(nothing); });
    expectIgnored([&] { browser->unpinExtension(nothing); });
    expectIgnored([&] { browser->allowPermissions({tabs}, nothing); });
    expectIgnored([&] { browser->refusePermissions({tabs}, nothing); });
    // Without an Extension to store it for, even the harmless `storage` is not allowed, and `tabs`
    // is not asked about.
    expectIgnored([&] { EXPECT_TRUE(browser->permissionsToAsk({storage, tabs}, nothing).empty()); });
    expectIgnored([&] { browser->uninstallExtension(nothing); });
    // Describing an installation does not reject an unknown Profile; with no match there,
    // everything requested counts as added.
    EXPECT_EQ(store.installation("Alpha", nothing, {tabs}, std::nullopt),
              (ExtensionInstallation{"Alpha", std::nullopt, {tabs}}));
    EXPECT_EQ(store.extensions(home).size(), 1u);
    EXPECT_TRUE(store.extension(id));
}

TEST_F(BrowserExtensionsTest, UninstallRemovesTheExtensionFromWhicheverProfileHoldsIt) {
    Browser& store = openWithTwoProfiles();
    const UUID kept = *store.installExtension("Alpha", work, {}, std::nullopt);
    // The middle one of three is removed, so the checks also show that its neighbours keep their
    // order.
    const UUID removed = *store.installExtension("Beta", work, {}, std::nullopt);
    const UUID last = *store.installExtension("Gamma", work, {}, std::nullopt);
    takeChanges();

    store.uninstallExtension(removed);
    EXPECT_EQ(store.extension(removed), std::nullopt);
    EXPECT_EQ(store.extensions(work).size(), 2u);
    EXPECT_EQ(store.extensions(work)[0].id, kept);
    EXPECT_EQ(store.extensions(work)[1].id, last);
    EXPECT_EQ(takeChanges(), std::vector<BrowserField>{BrowserField::extensions});
    EXPECT_EQ(open().extensions(work), store.extensions(work));
}

TEST_F(BrowserExtensionsTest, FailedWritesLeaveMemoryAsItWas) {
    Browser& store = openWithTwoProfiles();
    const UUID id = *store.installExtension("Alpha", home, {storage}, "store-a");
    store.refusePermissions({allSites}, id);
    const Extension before = *store.extension(id);
    const Database app = appDatabase();
    // Emptied once here, so the check near the end covers every failed operation together.
    takeChanges();

    refuse(app, "INSERT", "extension");
    EXPECT_EQ(browser->installExtension("Beta", home, {tabs}, std::nullopt), std::nullopt);
    allow(app, "INSERT", "extension");

    refuse(app, "UPDATE", "extension");
    // A failed update returns no ID, even though the Extension it matched exists.
    EXPECT_EQ(browser->installExtension("Alpha", home, {tabs}, std::nullopt), std::nullopt);
    browser->unpinExtension(id);
    browser->allowPermissions({tabs}, id);
    browser->refusePermissions({storage}, id);
    // The harmless request stays undecided; the one with a warning is still asked.
    EXPECT_EQ(browser->permissionsToAsk({alarms, tabs}, id), Permissions{tabs});
    allow(app, "UPDATE", "extension");

    refuse(app, "DELETE", "extension");
    browser->uninstallExtension(id);
    allow(app, "DELETE", "extension");

    EXPECT_EQ(browser->extensions(home), std::vector<Extension>{before});
    EXPECT_TRUE(takeChanges().empty());
    const std::string saving = "Saving Extension Alpha failed: refused";
    // One line per failed write, in order: the insert of Beta, then five updates of Alpha
    // (install, unpin, allow, refuse, and permissionsToAsk allowing `alarms`), then the delete,
    // whose message gives the ID instead of the name.
    EXPECT_EQ(errors(),
              (std::vector<std::string>{"Installing Extension Beta failed: refused", saving, saving, saving, saving,
                                        saving, "Uninstalling Extension " + id.string() + " failed: refused"}));
    EXPECT_EQ(open().extensions(home), std::vector<Extension>{before});
}
