/*
 * Tests installing and updating extensions from a Chrome Web Store that a local server plays, with
 * signed packages built for each version. An offer puts a version on the server; add and update
 * then start the manager's work and run the main loop until its callback comes. The results are
 * read from the browser's store, the installed folder, the server's request counts, the recorded
 * questions and the log. Those records grow through a test, so a test clears them before the step
 * it wants to measure.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "app/extensions/FakeEngine.h"
#include "extensions/WebExtensions.h"
#include "gui/MainLoop.h"
#include "support/CrxPackages.h"
#include "support/StoreFixture.h"
#include "support/StoreServer.h"
#include "support/TempFolder.h"

namespace korvalin::apptest {
namespace {

using testing::CrxKey;
using testing::CrxPackage;
using testing::StoreServer;

class WebExtensionsChromeWebStoreTest : public storetest::StoreTest {
protected:
    void SetUp() override {
        open();
        home = browser->activeSpace().profileID;
        AppPaths paths{folder / "Data", folder / "Cache", folder / "Config", folder / "Downloads"};
        manager = std::make_unique<WebExtensions>(
            *browser, [](const Profile&) { return nullptr; }, paths, std::make_unique<FakeEngine>(), logger());
        // Points the manager at the local server, with store.test as the host its links may have.
        // Downloads get a folder of their own, so that a test can check that nothing is left in
        // it.
        manager->useChromeWebStore(server.endpoints({"store.test"}), downloads.path());
    }
    void TearDown() override { manager.reset(); }

    // A signed package the fake engine reads as `name` at `version`, asking for `permissions`.
    std::string crx(const std::string& version, const std::string& permissions = "storage") const {
        // The version is written twice: into the manifest, and into a plain file that
        // installedVersion reads back once the package is installed.
        testing::PackageFiles files{{"manifest.json", R"({"name": "Fixture", "version": ")" + version + "\"}"},
                                    {"name", "Fixture"},
                                    {"version", version},
                                    {"permissions", permissions}};
        return CrxPackage{testing::zipBytes(files), {&key}}.bytes();
    }
    void offer(const std::string& version, const std::string& permissions = "storage") {
        // The path carries the version, as in "/1.1.crx", so that tests can count the downloads of
        // one version.
        server.offer(id, version, "/" + version + ".crx", crx(version, permissions));
    }

    // ASSERT_TRUE needs a function returning void, and on a timeout it leaves this function, not
    // the test that called it.
    static void waitFor(const std::function<bool()>& done) {
        ASSERT_TRUE(guitest::runUntil(done, std::chrono::seconds(60))) << "timed out";
    }
    // Takes a store link or a bare id, agrees to whatever is asked, and returns the error, or none
    // on success. The extension goes into the Profile of the active Space.
    std::optional<std::string> add(const std::string& link) {
        bool finished = false;
        std::optional<std::string> result;
        manager->installExtensionFromChromeWebStore(link, answering(true),
                                                    [&](const std::optional<std::string>& error) {
                                                        result = error;
                                                        finished = true;
                                                    });
        waitFor([&] { return finished; });
        return result;
    }
    void update(bool answer = true) {
        bool finished = false;
        manager->updateExtensionsFromChromeWebStore(answering(answer), [&] { finished = true; });
        waitFor([&] { return finished; });
    }
    // Records each question before answering it at once, so the size of sheets tells how often the
    // user would have been asked.
    WebExtensions::Confirm answering(bool answer) {
        return [this, answer](const ExtensionInstallation& installation, std::function<void(bool)> reply) {
            sheets.push_back(installation);
            reply(answer);
        };
    }
    std::string installedVersion(const UUID& extension) const {
        std::ifstream in(folder / "Data" / "Extensions" / extension.string() / "version");
        std::string text;
        std::getline(in, text);
        return text;
    }
    UUID onlyExtension(const UUID& profile) const {
        EXPECT_EQ(browser->extensions(profile).size(), 1u);
        // at() throws when the list is empty, so a missing extension fails the test instead of
        // reading past the end.
        return browser->extensions(profile).at(0).id;
    }
    std::vector<std::string> managerErrors() const {
        std::vector<std::string> messages;
        for (const auto& entry : logged)
            if (entry.category == "WebExtensions") messages.push_back(entry.message);
        return messages;
    }

    // Has to stay above id, which is computed from it when the members are initialised in this
    // order.
    const CrxKey& key = CrxKey::rsa();
    const std::string id = key.id();
    StoreServer server;
    TempFolder downloads;
    UUID home;
    std::vector<ExtensionInstallation> sheets;
    std::unique_ptr<WebExtensions> manager;
};

TEST_F(WebExtensionsChromeWebStoreTest, AddsTheNewestVersionOfALinkWithItsStoreIDAndKeepsNoDownload) {
    offer("1.0");
    EXPECT_EQ(add("https://store.test/detail/fixture/" + id + "?hl=en"), std::nullopt);
    const UUID installed = onlyExtension(home);
    EXPECT_EQ(browser->extension(installed)->chromeWebStoreID, id);
    EXPECT_EQ(browser->extension(installed)->name, "Fixture");
    EXPECT_EQ(installedVersion(installed), "1.0");
    EXPECT_TRUE(manager->context(installed));
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_FALSE(sheets[0].isUpdate());
    EXPECT_TRUE(std::filesystem::is_empty(downloads.path()));

    // Adding it again installs the store's version over it, unasked.
    EXPECT_EQ(add(id), std::nullopt);
    EXPECT_EQ(onlyExtension(home), installed);
    EXPECT_EQ(sheets.size(), 1u);

    // A link that names no extension fetches nothing; a store that offers none says so.
    const int checks = server.requests["/service/update2/crx"];
    for (const std::string& link : {std::string(), "https://elsewhere.test/detail/x/" + id}) {
        EXPECT_EQ(add(link), "The Chrome Web Store has no Extension at that link.") << link;
    }
    EXPECT_EQ(server.requests["/service/update2/crx"], checks);
    // A well-formed id the server has no offer for gives the same message as a link without an id.
    EXPECT_EQ(add(CrxKey::ecdsa().id()), "The Chrome Web Store has no Extension at that link.");
    EXPECT_TRUE(std::filesystem::is_empty(downloads.path()));
}

TEST_F(WebExtensionsChromeWebStoreTest, AnUpdateRunAsksTheStoreOncePerIDAndInstallsNewerVersionsUnasked) {
    offer("1.0");
    ASSERT_EQ(add(id), std::nullopt);
    const UUID other = *browser->createProfile("Other");
    // Adding follows the active Space, so switching to one with the other Profile puts a second
    // copy of the same extension there.
    browser->switchToSpace(browser->createSpace("Other", std::nullopt, SpaceColor::green, other));
    ASSERT_EQ(add(id), std::nullopt);
    const UUID first = onlyExtension(home);
    const UUID second = onlyExtension(other);
    sheets.clear();
    server.requests.clear();

    // Not newer: neither downloaded nor offered.
    update();
    // Two installed copies share one id and therefore one question to the store.
    EXPECT_EQ(server.requests["/service/update2/crx"], 1);
    EXPECT_EQ(server.requests["/1.0.crx"], 0);

    offer("1.1");
    server.requests.clear();
    update();
    EXPECT_EQ(server.requests["/service/update2/crx"], 1);
    // The check is shared, but each of the two copies downloads the package for itself.
    EXPECT_EQ(server.requests["/1.1.crx"], 2);
    EXPECT_EQ(installedVersion(first), "1.1");
    EXPECT_EQ(installedVersion(second), "1.1");
    // An update keeps the extension's id, and with it what is stored under that id.
    EXPECT_EQ(onlyExtension(home), first);
    EXPECT_TRUE(sheets.empty());
    EXPECT_TRUE(std::filesystem::is_empty(downloads.path()));
    EXPECT_TRUE(managerErrors().empty());
}

TEST_F(WebExtensionsChromeWebStoreTest, ADeclinedVersionIsSkippedUntilAHigherOneComes) {
    offer("1.0");
    ASSERT_EQ(add(id), std::nullopt);
    const UUID installed = onlyExtension(home);
    sheets.clear();

    // A new permission with a warning asks; a refusal keeps the installed version.
    offer("1.1", "storage\ntabs");
    update(false);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_TRUE(sheets[0].isUpdate());
    EXPECT_EQ(installedVersion(installed), "1.0");

    server.requests.clear();
    // The store is still asked, as it could offer something newer, but the refused 1.1 is neither
    // downloaded nor put to the user again.
    update(false);
    EXPECT_EQ(sheets.size(), 1u);
    EXPECT_EQ(server.requests["/service/update2/crx"], 1);
    EXPECT_EQ(server.requests["/1.1.crx"], 0);

    // Asks for the same permissions as the refused version; being higher is enough to be offered
    // again.
    offer("1.2", "storage\ntabs");
    update(true);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(installedVersion(installed), "1.2");
    EXPECT_TRUE(std::filesystem::is_empty(downloads.path()));
}

TEST_F(WebExtensionsChromeWebStoreTest, AnExtensionRemovedWhileItsUpdateDownloadsIsNotInstalledAgain) {
    offer("1.0");
    ASSERT_EQ(add(id), std::nullopt);
    const UUID installed = onlyExtension(home);
    offer("1.1");
    // Runs when the server receives the download request, so the removal falls after the check
    // found 1.1 and before the package can be installed.
    server.onRequest = [&](const std::string& path) {
        if (path == "/1.1.crx") manager->removeExtension(installed);
    };
    update();
    EXPECT_EQ(server.requests["/1.1.crx"], 1);
    EXPECT_TRUE(browser->extensions(home).empty());
    // The context and the files may go later than the entry in the store, so this waits for both.
    waitFor([&] {
        return !manager->context(installed) &&
               !std::filesystem::exists(folder / "Data" / "Extensions" / installed.string());
    });
    EXPECT_TRUE(std::filesystem::is_empty(downloads.path()));

    // A failed check is logged with the extension's name, and the run goes on.
    offer("1.0");
    ASSERT_EQ(add(id), std::nullopt);
    // The server now has no answer for the id, so the check fails although the extension is
    // installed.
    server.answers.clear();
    update();
    // Compares everything the manager logged in this test, so it also shows that the update
    // dropped after the removal was not reported as a failure.
    EXPECT_EQ(managerErrors(),
              std::vector<std::string>{
                  "Updating Extension Fixture failed: The Chrome Web Store has no Extension at that link."});
}

}  // namespace
}  // namespace korvalin::apptest
