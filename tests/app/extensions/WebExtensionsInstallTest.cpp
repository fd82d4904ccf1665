/*
 * Installs packages picked as folders or zips through WebExtensions and checks what ends up in
 * three places: the store's registry, the Extensions folder on disk and the context the manager
 * runs. A test writes a package with package(), packs it with zipOf() where a zip is wanted, and
 * passes it to install(), which answers the permission sheet and turns the main loop until the
 * installation reports back. The manager works on the fixture's store, so it is made after the
 * store opens and dropped before the store goes.
 */
#include <gmock/gmock.h>

#include <fstream>

#include "app/extensions/FakeEngine.h"
#include "app/extensions/FolderEntries.h"
#include "extensions/WebExtensions.h"
#include "support/ExtensionPackages.h"
#include "support/StoreFixture.h"

namespace korvalin::apptest {
namespace {

class WebExtensionsInstallTest : public storetest::StoreTest {
protected:
    void SetUp() override {
        open();
        home = browser->activeSpace().profileID;
        AppPaths paths{folder / "Data", folder / "Cache", folder / "Config", folder / "Downloads"};
        auto made = std::make_unique<FakeEngine>();
        engine = made.get();
        manager = std::make_unique<WebExtensions>(
            *browser, [](const Profile&) { return nullptr; }, paths, std::move(made), logger());
    }
    void TearDown() override { manager.reset(); }

    std::filesystem::path extensionsFolder() const { return folder / "Data" / "Extensions"; }

    // A package folder the fake reads: its name, its permissions and one file.
    std::filesystem::path package(const std::string& folderName, const std::optional<std::string>& name,
                                  const std::vector<std::string>& permissions, const std::string& content = "1") {
        testing::PackageFiles files{{"content.js", content}};
        if (name) files["name"] = *name;
        std::string lines;
        for (const auto& permission : permissions) lines += permission + "\n";
        if (!lines.empty()) files["permissions"] = lines;
        auto root = folder / "picked" / folderName;
        // Tests write the same folder name several times; clearing it first keeps a permissions
        // file of an earlier call out of a package that has none.
        std::filesystem::remove_all(root);
        testing::writePackage(root, files);
        return root;
    }
    std::filesystem::path zipOf(const std::filesystem::path& packageFolder, const std::string& zipName) {
        testing::PackageFiles files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(packageFolder)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path());
            files[entry.path().lexically_relative(packageFolder).string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
        auto zip = folder / "picked" / zipName;
        testing::writeZip(zip, files);
        return zip;
    }

    // Installs and waits; the sheet answers `answer` and is recorded.
    std::optional<std::string> install(const std::filesystem::path& from, bool answer = true) {
        // A success reports no error, just like a result that has not arrived, so the wait needs
        // its own flag. The callbacks may capture these locals by reference because the function
        // does not return before the flag is set.
        bool finished = false;
        std::optional<std::string> result;
        manager->installExtension(
            from,
            [&, answer](const ExtensionInstallation& installation, std::function<void(bool)> reply) {
                sheets.push_back(installation);
                reply(answer);
            },
            [&](const std::optional<std::string>& error) {
                result = error;
                finished = true;
            });
        while (!finished) g_main_context_iteration(nullptr, TRUE);
        return result;
    }

    std::set<std::string> folderEntries() const { return entryNames(extensionsFolder()); }
    std::string installedContent(const UUID& id) const {
        // Reads the folder form only: for an extension stored as a zip this path does not exist
        // and the result is an empty string.
        std::ifstream in(extensionsFolder() / id.string() / "content.js");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    UUID home;
    FakeEngine* engine = nullptr;
    std::vector<ExtensionInstallation> sheets;
    std::unique_ptr<WebExtensions> manager;
};

TEST_F(WebExtensionsInstallTest, AZipWithoutNameIsRecordedUnderItsFileNameAndStoredAsAZip) {
    // The upper-case .ZIP is still taken for a zip and left out of the name, while the stored file
    // ends in lower-case .zip.
    auto zip = zipOf(package("tool", std::nullopt, {"storage"}), "My Tool.ZIP");
    EXPECT_EQ(install(zip), std::nullopt);
    ASSERT_EQ(browser->extensions(home).size(), 1u);
    const Extension installed = browser->extensions(home).front();
    EXPECT_EQ(installed.name, "My Tool");
    EXPECT_EQ(installed.allowed, std::set<Extension::Permission>{Extension::Permission::named("storage")});
    EXPECT_EQ(folderEntries(), std::set<std::string>{installed.id.string() + ".zip"});
    // A new extension gets its sheet even when it requests just storage, which needs no question
    // once the extension is running.
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_FALSE(sheets[0].isUpdate());
    ASSERT_TRUE(manager->context(installed.id));
    // The id is 36 characters long and a slash closes the address: 36 + 1 = 37.
    EXPECT_EQ(manager->context(installed.id)->baseURL().size(), std::string("webkit-extension://").size() + 37);
}

TEST_F(WebExtensionsInstallTest, LoadingTheSameExtensionAgainUpdatesItInPlace) {
    EXPECT_EQ(install(package("fixture", "Fixture", {"storage"}, "first")), std::nullopt);
    const UUID id = browser->extensions(home).front().id;
    // Holding the old context keeps its address from being reused, so the comparison after the
    // update really tells two objects apart.
    auto first = manager->context(id);

    // No new permission with a warning: no sheet; the files and the context are replaced.
    EXPECT_EQ(install(package("fixture", "Fixture", {"storage", "alarms"}, "second")), std::nullopt);
    EXPECT_EQ(sheets.size(), 1u);
    ASSERT_EQ(browser->extensions(home).size(), 1u);
    EXPECT_EQ(browser->extensions(home).front().id, id);
    EXPECT_EQ(installedContent(id), "second");
    EXPECT_NE(manager->context(id), first);
    EXPECT_EQ(manager->context(id)->baseURL(), first->baseURL());

    // A new warning asks; a refusal changes nothing.
    EXPECT_EQ(install(package("fixture", "Fixture", {"storage", "tabs"}, "third"), false), std::nullopt);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[1].updated, id);
    // Compared with what is allowed already: storage is left out, and tabs alone is new.
    EXPECT_EQ(sheets[1].added, std::set<Extension::Permission>{Extension::Permission::named("tabs")});
    EXPECT_EQ(installedContent(id), "second");
    EXPECT_EQ(folderEntries(), std::set<std::string>{id.string()});

    // A refused new extension leaves no trace.
    EXPECT_EQ(install(package("other", "Other", {}), false), std::nullopt);
    EXPECT_EQ(browser->extensions(home).size(), 1u);
    EXPECT_EQ(folderEntries(), std::set<std::string>{id.string()});
}

TEST_F(WebExtensionsInstallTest, AChangeOfKindReplacesTheOtherKindsFiles) {
    auto folderPackage = package("kind", "Kind", {});
    EXPECT_EQ(install(zipOf(folderPackage, "kind.zip")), std::nullopt);
    const UUID id = browser->extensions(home).front().id;
    EXPECT_EQ(folderEntries(), std::set<std::string>{id.string() + ".zip"});
    EXPECT_EQ(install(folderPackage), std::nullopt);
    // With a leftover zip beside it the folder would not be used at the next start, since the zip
    // is loaded when an id has both.
    EXPECT_EQ(folderEntries(), std::set<std::string>{id.string()});
    EXPECT_EQ(install(zipOf(folderPackage, "kind.zip")), std::nullopt);
    EXPECT_EQ(folderEntries(), std::set<std::string>{id.string() + ".zip"});
    EXPECT_EQ(browser->extensions(home).size(), 1u);
}

TEST_F(WebExtensionsInstallTest, FailuresLeaveNoHalfInstalledExtension) {
    // A link in a picked folder is refused by name before anything is asked.
    auto linked = package("linked", "Linked", {});
    std::filesystem::create_symlink("/etc/passwd", linked / "passwd");
    EXPECT_THAT(install(linked), ::testing::Optional(::testing::HasSubstr("\u201cpasswd\u201d")));
    // A zip with an entry outside its folder is refused.
    auto evil = folder / "picked" / "evil.zip";
    // Unpacked next to the zip in picked, ../evil would land one level up as folder/evil, the path
    // checked below.
    testing::writeZip(evil, testing::PackageFiles{{"../evil", "x"}, {"name", "Evil"}});
    EXPECT_NE(install(evil), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder / "evil"));
    EXPECT_TRUE(sheets.empty());

    // A copy that fails takes the new registry entry away again.
    std::filesystem::create_directories(extensionsFolder().parent_path());
    // A plain file where the folder belongs makes the copy fail. Its parent has to exist first,
    // because opening a stream creates no directories.
    std::ofstream(extensionsFolder()) << "not a folder";
    EXPECT_NE(install(package("copied", "Copied", {})), std::nullopt);
    // This package is sound, so its sheet is shown and the failure comes after the answer.
    EXPECT_EQ(sheets.size(), 1u);
    EXPECT_TRUE(browser->extensions(home).empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(extensionsFolder()));
}

TEST_F(WebExtensionsInstallTest, ARegistryThatCannotSaveAnUpdateLeavesTheNewFilesAndTheOldContext) {
    EXPECT_EQ(install(package("fixture", "Fixture", {}, "first")), std::nullopt);
    const UUID id = browser->extensions(home).front().id;
    auto running = manager->context(id);
    // Set after the first installation, which has to be saved. Both kinds of statement are
    // refused, so the test does not depend on which one the store uses to save an update.
    refuse(appDatabase(), "UPDATE", "extension");
    refuse(appDatabase(), "INSERT", "extension");
    EXPECT_EQ(install(package("fixture", "Fixture", {"tabs"}, "second")), "The file couldn\u2019t be saved.");
    // New files, old context: the files are exchanged before the registry is saved, and the
    // context is replaced only after that succeeds.
    EXPECT_EQ(installedContent(id), "second");
    EXPECT_EQ(manager->context(id), running);
}

TEST_F(WebExtensionsInstallTest, QueuedInstallationsRunInTurnAndMatchTheRegistryWhenTheirTurnComes) {
    auto picked = package("fixture", "Fixture", {"tabs"});
    std::vector<std::function<void(bool)>> replies;
    std::vector<std::string> events;
    for (int turn = 0; turn < 2; ++turn) {
        manager->installExtension(
            picked,
            [&, turn](const ExtensionInstallation& installation, std::function<void(bool)> reply) {
                events.push_back("sheet " + std::to_string(turn) + (installation.isUpdate() ? " update" : " new"));
                replies.push_back(std::move(reply));
            },
            [&, turn](const std::optional<std::string>& error) {
                events.push_back("done " + std::to_string(turn) + (error ? " " + *error : ""));
            });
    }
    // The first sheet comes within the call itself, before the main loop turns; the second
    // installation waits for the first to finish.
    ASSERT_EQ(replies.size(), 1u);
    replies[0](true);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // When the second has its turn the extension is registered with tabs allowed, so it is an
    // update without a new warning and shows no sheet. Matched at the time of the call, it would
    // have been new as well.
    EXPECT_EQ(events, (std::vector<std::string>{"sheet 0 new", "done 0", "done 1"}));
    EXPECT_EQ(browser->extensions(home).size(), 1u);
}

}  // namespace
}  // namespace korvalin::apptest
