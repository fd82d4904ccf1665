/*
 * Runs WebExtensions over a store and a fake engine and checks how it loads what the registry
 * lists, cleans the Extensions folder, reloads, serves native connections and removes extensions
 * and Profiles. install() writes a registry entry and its files, makeManager() then builds the
 * manager and lets the loads queued on the main loop run, and loaded() reads back the resulting
 * context. Installing comes before makeManager() because loading starts with the manager.
 * Registry, folder, contexts and the controllers of the Profiles have to agree afterwards, so
 * tests compare several of them.
 */
#include <gmock/gmock.h>

#include <fstream>

#include "app/extensions/FakeEngine.h"
#include "app/extensions/FolderEntries.h"
#include "app/extensions/native/FakeMessagePort.h"
#include "extensions/NativeMessaging.h"
#include "extensions/WebExtensions.h"
#include "storage/ExtensionStorageDatabase.h"
#include "support/StoreFixture.h"

namespace korvalin::apptest {
namespace {

using Permission = Extension::Permission;
using State = engine::PermissionState;

class WebExtensionsTest : public storetest::StoreTest {
protected:
    // The main store with its default Profile `home` and a second Profile `work`.
    Browser& openWithTwoProfiles() {
        Browser& store = open();
        home = store.activeSpace().profileID;
        work = *store.createProfile("Work");
        return store;
    }

    std::filesystem::path extensionsFolder() const { return folder / "Data" / "Extensions"; }

    // Installs an extension in the registry with a folder or zip of files.
    UUID install(const std::string& name, const UUID& profile, bool zip = false,
                 std::optional<std::string> storeID = std::nullopt) {
        UUID id = *browser->installExtension(name, profile, {}, std::move(storeID));
        writeFiles(id, zip);
        return id;
    }
    void writeFiles(const UUID& id, bool zip) {
        auto files = WebExtensions::filesPath(extensionsFolder(), id, zip);
        // Opening a stream creates no directories, so the parent has to exist before a zip can be
        // written.
        std::filesystem::create_directories(extensionsFolder());
        if (zip) {
            std::ofstream(files) << "zip";
        } else {
            std::filesystem::create_directories(files);
            std::ofstream(files / "manifest.json") << "{}";
        }
    }

    // Makes the manager and lets its loads run.
    WebExtensions& makeManager() {
        // The old manager goes before the new one starts, so the two are never at work on the same
        // folder and registry together.
        manager.reset();
        AppPaths paths{folder / "Data", folder / "Cache", folder / "Config", folder / "Downloads"};
        auto made = std::make_unique<FakeEngine>();
        // Taken before the move; the manager owns the fake, so the pointer ends with the manager
        // and is set again here each time.
        engine = made.get();
        manager = std::make_unique<WebExtensions>(
            *browser,
            [this](const Profile& profile) {
                // Recorded in order of asking, which shows how often and for which Profile a data
                // store was wanted. The fake needs none, so null is enough.
                dataStoresAskedFor.push_back(profile.id);
                return nullptr;
            },
            paths, std::move(made), logger());
        settle();
        return *manager;
    }
    // Runs what is ready and returns as soon as nothing is, unlike the loops below, which block
    // until a completion has arrived. It suits loads that have no completion to wait for.
    static void settle() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    void removeUninstalled() {
        bool done = false;
        manager->removeUninstalledExtensions([&] { done = true; });
        while (!done) g_main_context_iteration(nullptr, TRUE);
    }
    void remove(const UUID& id) {
        bool done = false;
        manager->removeExtension(id, [&] { done = true; });
        while (!done) g_main_context_iteration(nullptr, TRUE);
    }

    std::set<std::string> folderEntries() const { return entryNames(extensionsFolder()); }
    std::vector<std::string> managerLog() const {
        std::vector<std::string> messages;
        for (const auto& entry : logged)
            if (entry.category == "WebExtensions") messages.push_back(entry.message);
        return messages;
    }
    std::shared_ptr<FakeContext> loaded(const UUID& id) const {
        return std::dynamic_pointer_cast<FakeContext>(manager->context(id));
    }

    UUID home;
    UUID work;
    FakeEngine* engine = nullptr;
    std::vector<UUID> dataStoresAskedFor;
    // Before the store goes: the manager holds it.
    std::unique_ptr<WebExtensions> manager;

    void TearDown() override { manager.reset(); }
};

TEST_F(WebExtensionsTest, ConstructionDeletesOrphansKeepsInstalledFilesAndLoadsThem) {
    openWithTwoProfiles();
    UUID asFolder = install("Folder", home);
    UUID asZip = install("Zip", work, true);
    UUID both = install("Both", home, true);
    writeFiles(both, false);
    UUID uninstalled = UUID::random();
    writeFiles(uninstalled, true);
    writeFiles(uninstalled, false);
    std::ofstream(extensionsFolder() / ".hidden-file-of-another-program") << "x";
    std::filesystem::create_directories(extensionsFolder() / ("." + UUID::random().string()) / "inner");
    std::filesystem::create_directories(extensionsFolder() / "Foreign");

    // A Private Window's manager touches none of it.
    Browser& main = *browser;
    auto privateStore = Browser::forPrivateWindow(clock(), logger());
    // The main store is moved aside and not closed, so its registry and folder are unchanged when
    // it comes back below.
    std::unique_ptr<Browser> kept = std::move(browser);
    browser = std::move(privateStore);
    // The private store knows none of these extensions, so a cleanup that went by its registry
    // would take their files for orphans.
    const std::set<std::string> before = folderEntries();
    makeManager();
    EXPECT_EQ(folderEntries(), before);
    EXPECT_TRUE(engine->made.empty());
    // The manager refers to the private store, which the next line destroys.
    manager.reset();
    browser = std::move(kept);
    ASSERT_EQ(browser.get(), &main);

    makeManager();
    EXPECT_EQ(folderEntries(), (std::set<std::string>{asFolder.string(), asZip.string() + ".zip", both.string(),
                                                      both.string() + ".zip"}));
    ASSERT_TRUE(loaded(asFolder) && loaded(asZip) && loaded(both));
    EXPECT_EQ(loaded(asFolder)->extension->files, extensionsFolder() / asFolder.string());
    EXPECT_EQ(loaded(asZip)->extension->files, extensionsFolder() / (asZip.string() + ".zip"));
    // Of the two forms the zip wins, and the folder is left in place as well because its id is
    // installed.
    EXPECT_EQ(loaded(both)->extension->files, extensionsFolder() / (both.string() + ".zip"));
    // Each Profile's controller holds its own extensions.
    EXPECT_EQ(engine->controller(std::nullopt)->loaded.size(), 2u);
    // Folder and Both belong to the default Profile, whose controller has no identifier; Zip is
    // alone in the second.
    EXPECT_EQ(engine->controller(work)->loaded.size(), 1u);
    EXPECT_TRUE(managerLog().empty());
}

TEST_F(WebExtensionsTest, MissingFilesUninstallOnlyWhenTheyAreDefinitelyAbsent) {
    enum class Folder { missing, withoutEntry, plainFile };
    struct Case {
        const char* name;
        Folder folder;
        bool keepsRegistry;
    };
    for (const Case& c : std::vector<Case>{
             {"no Extensions folder", Folder::missing, false},
             {"folder without the entry", Folder::withoutEntry, false},
             {"Extensions is a plain file", Folder::plainFile, true},
         }) {
        SCOPED_TRACE(c.name);
        reseed();
        home = browser->activeSpace().profileID;
        UUID present = install("Present", home);
        UUID missing = *browser->installExtension("Missing", home, {}, std::nullopt);
        // This takes the files of Present too. They come back in the second case alone, where
        // Present must stay and Missing must go.
        std::filesystem::remove_all(extensionsFolder());
        if (c.folder == Folder::withoutEntry) writeFiles(present, false);
        if (c.folder == Folder::plainFile) std::ofstream(extensionsFolder()) << "not a folder";
        logged.clear();

        makeManager();
        // A folder that is missing or lacks the entry proves the files gone, and the extension is
        // uninstalled. A folder that cannot be read proves nothing, so both extensions stay
        // registered, with no context and with a logged error.
        EXPECT_EQ(browser->extension(missing).has_value(), c.keepsRegistry);
        EXPECT_EQ(browser->extension(present).has_value(), c.keepsRegistry || c.folder == Folder::withoutEntry);
        EXPECT_EQ(manager->context(missing), nullptr);
        EXPECT_EQ(manager->context(present) != nullptr, c.folder == Folder::withoutEntry);
        if (c.folder == Folder::plainFile) {
            EXPECT_THAT(managerLog(), testing::ElementsAre(testing::StartsWith("Reading the Extensions folder failed: ")));
            EXPECT_TRUE(std::filesystem::is_regular_file(extensionsFolder()));
        } else {
            EXPECT_TRUE(managerLog().empty());
        }
    }
}

TEST_F(WebExtensionsTest, ContextsCarryTheIdentityAndPermissionStatusOfTheirExtension) {
    openWithTwoProfiles();
    const std::string storeID(32, 'c');
    UUID fromStore = install("Store", home, false, storeID);
    UUID plain = install("Plain", work);
    makeManager();

    struct Case {
        UUID id;
        std::string uniqueID;
    };
    // An extension with a store id is known to the engine by it, one without by its own UUID. The
    // address of its pages uses the UUID in lower case either way.
    for (const Case& c : std::vector<Case>{{fromStore, storeID}, {plain, plain.string()}}) {
        auto context = loaded(c.id);
        ASSERT_TRUE(context);
        std::string lower = c.id.string();
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
        EXPECT_EQ(context->uniqueID(), c.uniqueID);
        EXPECT_EQ(context->baseURL(), "webkit-extension://" + lower + "/");
        EXPECT_TRUE(context->isInspectable());
    }

    // Refused is applied last; a pattern that is not a valid one is left out.
    Extension extension = *browser->extension(plain);
    // Changes a local copy that is never saved, so run() has to take the permissions from its
    // argument. Of the six entries in the two sets tabs counts once, as denied, and "no pattern"
    // not at all, which leaves four statuses.
    extension.allowed = {Permission::named("storage"), Permission::named("tabs"),
                         Permission::sites("https://*.example.com/*"), Permission::sites("no pattern")};
    extension.refused = {Permission::named("tabs"), Permission::sites("*://refused.test/*")};
    manager->run(extension, *browser->profile(work), true);
    auto context = loaded(plain);
    EXPECT_EQ(context->statuses, (std::map<Permission, State>{
                                     {Permission::named("storage"), State::grantedExplicitly},
                                     {Permission::named("tabs"), State::deniedExplicitly},
                                     {Permission::sites("https://*.example.com/*"), State::grantedExplicitly},
                                     {Permission::sites("*://refused.test/*"), State::deniedExplicitly},
                                 }));
}

// Each Profile's controller hands native connections to the manager, which
// serves them by what the registry holds for the connecting extension.
TEST_F(WebExtensionsTest, NativeConnectionsAreServedByTheRegistrysExtension) {
    openWithTwoProfiles();
    // Registered directly, as install() passes no permissions. Plain differs from it in lacking
    // this one, and it fails although it has files and a store id.
    UUID permitted = *browser->installExtension("Permitted", work, {Permission::named("nativeMessaging")},
                                                std::string(32, 'd'));
    writeFiles(permitted, false);
    UUID plain = install("Plain", work, false, std::string(32, 'e'));
    makeManager();
    FakeController* controller = engine->controller(work);
    ASSERT_TRUE(controller);
    ASSERT_TRUE(controller->nativeConnector);

    struct Case {
        std::string context;
        std::optional<std::string> error;
    };
    // The port name is the same for the three, so the context alone decides. A missing permission
    // and an unknown context give the same error, so the caller cannot tell them apart.
    for (const Case& c : std::vector<Case>{{loaded(permitted)->uniqueID(), std::nullopt},
                                           {loaded(plain)->uniqueID(), NativeMessaging::missingHostError},
                                           {"no such context", NativeMessaging::missingHostError}}) {
        auto port = std::make_shared<apptest::FakeMessagePort>("korvalin.websocket");
        // Differs from both possible outcomes, so a connector that has not answered by the time
        // the call returns fails the check.
        std::optional<std::string> result = "not called";
        controller->nativeConnector(c.context, port, [&](const std::optional<std::string>& error) { result = error; });
        EXPECT_EQ(result, c.error) << c.context;
        port->disconnectFromExtension();
    }
}

TEST_F(WebExtensionsTest, ControllersArePerProfileAndMadeOnce) {
    openWithTwoProfiles();
    makeManager();
    engine::Controller& first = manager->controller(*browser->profile(home));
    EXPECT_EQ(&manager->controller(*browser->profile(home)), &first);
    manager->controller(*browser->profile(work));
    ASSERT_EQ(engine->made.size(), 2u);
    EXPECT_EQ(engine->made[0].identifier, std::nullopt);
    EXPECT_EQ(engine->made[1].identifier, work);
    // Three calls were made here, but the data store is asked for once per controller: the second
    // call for `home` finds the existing one.
    EXPECT_EQ(dataStoresAskedFor, (std::vector<UUID>{home, work}));
}

TEST_F(WebExtensionsTest, ReloadingReplacesTheContextAndFailuresFollowTheRule) {
    open();
    home = browser->activeSpace().profileID;
    UUID id = install("Reloaded", home);
    makeManager();
    auto first = manager->context(id);
    ASSERT_TRUE(first);
    const Profile profile = *browser->profile(home);
    int changes = 0;
    manager->contextsChanged().connect([&] { ++changes; });

    manager->run(*browser->extension(id), profile, true);
    FakeController& controller = *engine->controller(std::nullopt);
    EXPECT_NE(manager->context(id), first);
    // The whole list is compared, so the old context must be unloaded and not just replaced in the
    // manager. The swap is reported once, not as an unload and a load.
    EXPECT_EQ(controller.loaded, std::vector<std::shared_ptr<engine::Context>>{manager->context(id)});
    EXPECT_EQ(changes, 1);

    // An old context that will not unload stays, and the new one is not loaded.
    auto second = manager->context(id);
    // Loading the new one beside it would leave two contexts of one extension in the controller.
    controller.failUnloads = true;
    EXPECT_THROW(manager->run(*browser->extension(id), profile, true), Error);
    controller.failUnloads = false;
    EXPECT_EQ(manager->context(id), second);

    // Missing and damaged files: thrown only when reporting, logged either way.
    UUID damaged = *browser->installExtension("Damaged", home, {}, std::nullopt);
    // Registered without install(), so the broken zip is its only file. Reloaded loses its folder
    // in the next line, which gives one extension without files and one with unreadable files.
    std::ofstream(extensionsFolder() / (damaged.string() + ".zip")) << "broken";
    std::filesystem::remove_all(extensionsFolder() / id.string());
    logged.clear();
    for (const UUID& each : {id, damaged}) {
        EXPECT_THROW(manager->run(*browser->extension(each), profile, true), Error);
        EXPECT_NO_THROW(manager->run(*browser->extension(each), profile, false));
    }
    EXPECT_EQ(managerLog(), (std::vector<std::string>{
                                "Loading Extension Reloaded failed: No such file or directory",
                                "Loading Extension Reloaded failed: No such file or directory",
                                "Loading Extension Damaged failed: The manifest is damaged.",
                                "Loading Extension Damaged failed: The manifest is damaged.",
                            }));
    // The files are read before the old context is unloaded: a reload that cannot succeed leaves
    // the running extension as it was.
    EXPECT_EQ(manager->context(id), second);
    EXPECT_EQ(manager->context(damaged), nullptr);
}

TEST_F(WebExtensionsTest, PagesOfALoadedExtensionGetAFreshConfigurationOfIt) {
    open();
    home = browser->activeSpace().profileID;
    UUID id = install("Pages", home);
    makeManager();
    auto context = loaded(id);
    ASSERT_TRUE(context);
    EXPECT_TRUE(manager->configuration(*URL::parse(context->baseURL() + "options.html")));
    EXPECT_TRUE(manager->configuration(*URL::parse(context->baseURL() + "pages/popup.html?x=1")));
    EXPECT_EQ(context->configurations, 2);
    for (const char* other : {"https://example.com/", "webkit-extension://0a1b2c3d-0000-4000-8000-000000000000/x.html",
                              "http://127.0.0.1/webkit-extension"})
        EXPECT_FALSE(manager->configuration(*URL::parse(other))) << other;
    EXPECT_EQ(context->configurations, 2);
}

TEST_F(WebExtensionsTest, RequestedPermissionsAndSitesConvertToStoredPermissions) {
    FakeExtension extension("package");
    extension.permissions = {"storage", "tabs"};
    extension.patterns = {"*://*.example.com/*", "<all_urls>"};
    EXPECT_EQ(WebExtensions::permissions(extension),
              (std::set<Permission>{Permission::named("storage"), Permission::named("tabs"),
                                    Permission::sites("*://*.example.com/*"), Permission::sites("<all_urls>")}));
    // The host is all that remains: the scheme becomes *, and port 8443, path and query are
    // dropped, so the permission covers the site and not one page. A file address has no host and
    // becomes every file.
    EXPECT_EQ(WebExtensions::sitePermission(*URL::parse("https://www.example.com:8443/page?q")),
              Permission::sites("*://www.example.com/*"));
    EXPECT_EQ(WebExtensions::sitePermission(*URL::parse("file:///home/user/page.html")), Permission::sites("file:///*"));
}

TEST_F(WebExtensionsTest, ADeletedProfileLosesItsControllerDataContextsAndStorageFile) {
    openWithTwoProfiles();
    UUID atWork = install("Work Extension", work);
    UUID atHome = install("Home Extension", home);
    makeManager();
    FakeController* workController = engine->controller(work);
    ASSERT_TRUE(workController && loaded(atWork));
    // "left over" belongs to no extension, so a cleanup going by extension ids would miss it; the
    // test expects the controller itself to go.
    workController->data = {atWork.string(), "left over"};
    engine->controller(std::nullopt)->data = {atHome.string()};
    auto storage = ExtensionStorageDatabase::file(work, folder / "Data");
    std::filesystem::create_directories(storage.parent_path());
    std::ofstream(storage) << "x";
    // The write-ahead log that SQLite keeps beside a database can hold data too, so it has to go
    // with the file.
    std::ofstream(storage.string() + "-wal") << "x";

    ASSERT_TRUE(browser->deleteProfile(work));
    // The cleanup works from what the registry no longer holds, so the Profile has to be deleted
    // first.
    removeUninstalled();
    EXPECT_EQ(engine->controller(work), nullptr);
    EXPECT_EQ(manager->context(atWork), nullptr);
    EXPECT_FALSE(std::filesystem::exists(storage));
    EXPECT_FALSE(std::filesystem::exists(storage.string() + "-wal"));
    EXPECT_EQ(folderEntries(), std::set<std::string>{atHome.string()});
    // The other Profile keeps everything.
    EXPECT_TRUE(loaded(atHome));
    EXPECT_EQ(engine->controller(std::nullopt)->data, std::set<std::string>{atHome.string()});
    EXPECT_TRUE(managerLog().empty());
}

TEST_F(WebExtensionsTest, RemovingAStoreExtensionLeavesTheSameExtensionOfAnotherProfile) {
    openWithTwoProfiles();
    // The engine stores data under the unique id, and for a store extension that is the same in
    // both Profiles. Only the controller and the registry's UUID tell the two apart, so removal
    // has to go by these.
    const std::string storeID(32, 'k');
    UUID atHome = install("Shared", home, true, storeID);
    UUID atWork = install("Shared", work, false, storeID);
    UUID other = install("Other", home);
    makeManager();
    FakeController& homeController = *engine->controller(std::nullopt);
    FakeController& workController = *engine->controller(work);
    homeController.data = {storeID, other.string()};
    workController.data = {storeID};
    auto removed = manager->context(atHome);

    remove(atHome);
    EXPECT_EQ(browser->extension(atHome), std::nullopt);
    EXPECT_EQ(manager->context(atHome), nullptr);
    EXPECT_EQ(std::count(homeController.loaded.begin(), homeController.loaded.end(), removed), 0);
    EXPECT_EQ(homeController.data, std::set<std::string>{other.string()});
    EXPECT_EQ(workController.data, std::set<std::string>{storeID});
    // Not even asked: a request to the wrong Profile would delete this data, since the key is the
    // same.
    EXPECT_TRUE(workController.removals.empty());
    EXPECT_TRUE(loaded(atWork) && loaded(other));
    EXPECT_EQ(folderEntries(), (std::set<std::string>{atWork.string(), other.string()}));
    // The engine keeps nothing more of the removed one (its unpacked zip), neither now nor at start.
    EXPECT_EQ(engine->kept.back(), (std::set<UUID>{atWork, other}));
    manager.reset();
    makeManager();
    // makeManager() brings a new fake with an empty list, so this is the one call made at the
    // start.
    EXPECT_EQ(engine->kept, std::vector<std::set<UUID>>{(std::set<UUID>{atWork, other})});
}

TEST_F(WebExtensionsTest, RemovalWithNothingToRemoveDeletesOrphansOnly) {
    openWithTwoProfiles();
    UUID kept = install("Kept", work);
    makeManager();
    FakeController& controller = *engine->controller(work);
    controller.data = {kept.string()};
    // An orphan gives the cleanup something to do, which shows that it ran and spared the
    // installed extension.
    writeFiles(UUID::random(), true);
    int changes = 0;
    manager->contextsChanged().connect([&] { ++changes; });

    removeUninstalled();
    EXPECT_EQ(folderEntries(), std::set<std::string>{kept.string()});
    EXPECT_TRUE(loaded(kept));
    EXPECT_EQ(controller.data, std::set<std::string>{kept.string()});
    // Unchanged data alone would not show that nothing was tried, so the requests are checked as
    // well: no removal, no unload and no change signal, since a cleanup must not disturb loaded
    // extensions.
    EXPECT_TRUE(controller.removals.empty());
    EXPECT_EQ(controller.unloads, 0);
    EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace korvalin::apptest
