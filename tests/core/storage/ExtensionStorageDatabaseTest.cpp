/*
 * Checks the key-value store that keeps extension data as JSON text, separated by extension and by
 * area, along with the version each extension last ran. Writes report what they changed as pairs
 * of old and new value, and reads return only keys that exist. Sizes arrive later on the main
 * context, so that test turns the context itself. The last test closes and reopens a profile's
 * file to see what was kept.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "storage/ExtensionStorageDatabase.h"
#include "support/TempFolder.h"

namespace korvalin {
namespace {

using Change = ExtensionStorageDatabase::Change;
using Changes = ExtensionStorageDatabase::Changes;
using Items = ExtensionStorageDatabase::Items;

TEST(ExtensionStorageDatabaseTest, SetsGetsAndReportsChanges) {
    auto db = ExtensionStorageDatabase::inMemory();
    // A change holds the value before and the value after. No value before means the key is new;
    // in the results of remove below, no value after means it is gone.
    EXPECT_EQ(db.set("ext", "local", {{"a", "1"}, {"b", R"({"x":[1,2]})"}}),
              (Changes{{"a", Change{std::nullopt, "1"}}, {"b", Change{std::nullopt, R"({"x":[1,2]})"}}}));
    // An unchanged value is no change.
    EXPECT_EQ(db.set("ext", "local", {{"a", "2"}, {"b", R"({"x":[1,2]})"}}), (Changes{{"a", Change{"1", "2"}}}));

    EXPECT_EQ(db.get("ext", "local"), (Items{{"a", "2"}, {"b", R"({"x":[1,2]})"}}));
    EXPECT_EQ(db.get("ext", "local", std::vector<std::string>{"b", "missing"}), (Items{{"b", R"({"x":[1,2]})"}}));
    // Areas and extensions stay apart.
    EXPECT_TRUE(db.get("ext", "sync").empty());
    EXPECT_TRUE(db.get("other", "local").empty());
    // Keys are text as given, quotes included.
    db.set("ext", "sync", {{"it's \"odd\"", "true"}});
    EXPECT_EQ(db.get("ext", "sync"), (Items{{"it's \"odd\"", "true"}}));

    // A key that was not there is left out of the report, so removing it is neither an error nor a
    // change.
    EXPECT_EQ(db.remove("ext", "local", std::vector<std::string>{"a", "missing"}), (Changes{{"a", Change{"2", std::nullopt}}}));
    EXPECT_EQ(db.remove("ext", "local"), (Changes{{"b", Change{R"({"x":[1,2]})", std::nullopt}}}));
    EXPECT_TRUE(db.get("ext", "local").empty());
    EXPECT_EQ(db.get("ext", "sync").size(), 1u);
}

TEST(ExtensionStorageDatabaseTest, BytesInUseAreSummedOffTheMainThreadInUTF8Bytes) {
    auto db = ExtensionStorageDatabase::inMemory();
    db.set("ext", "local", {{"a", "\"\u00e9\u00e9\""}, {"bb", "12"}, {"c", "[]"}});
    db.set("ext", "sync", {{"a", "1"}});
    // The same key under another area and another extension: counting either would raise the first
    // sum by 2.
    db.set("other", "local", {{"a", "1"}});
    std::vector<std::int64_t> sums;
    auto note = [&](ReadResult<std::int64_t> bytes) { sums.push_back(bytes.get()); };
    db.bytesInUse("ext", "local", std::nullopt, note);
    db.bytesInUse("ext", "local", std::vector<std::string>{"bb", "missing", "bb"}, note);
    db.bytesInUse("ext", "session", std::nullopt, note);
    EXPECT_TRUE(sums.empty());  // they come as the main context turns
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sums.size() < 3 && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    // "é" takes two bytes; each key counts once.
    EXPECT_EQ(sums, (std::vector<std::int64_t>{1 + 6 + 2 + 2 + 1 + 2, 4, 0}));
}

TEST(ExtensionStorageDatabaseTest, KeepsValuesAndVersionsInTheProfilesFile) {
    apptest::TempFolder folder;
    auto profile = UUID::random();
    EXPECT_EQ(ExtensionStorageDatabase::file(std::nullopt, folder.path()),
              folder / "ExtensionStorage/default.sqlite");
    EXPECT_EQ(ExtensionStorageDatabase::file(profile, folder.path()),
              folder.path() / "ExtensionStorage" / (profile.string() + ".sqlite"));
    {
        auto db = ExtensionStorageDatabase::open(profile, folder.path());
        db.set("ext", "local", {{"k", "\"v\""}});
        EXPECT_EQ(db.lastRunVersion("ext"), std::nullopt);
        db.setLastRunVersion("ext", "1.0");
        db.setLastRunVersion("ext", "1.1");
        db.setLastRunVersion("gone", "3");
        db.set("gone", "local", {{"k", "1"}});
        db.setLastRunVersion("versionOnly", "2");
        db.set("valueOnly", "sync", {{"k", "1"}});
        // An extension is listed if it has a value or a version, so neither valueOnly nor
        // versionOnly is missed.
        EXPECT_EQ(db.uniqueIDs(), (std::set<std::string>{"ext", "gone", "valueOnly", "versionOnly"}));
        // Removes the values and the version together; if either stayed, the extension would still
        // be listed.
        db.removeAll("gone");
        EXPECT_EQ(db.uniqueIDs(), (std::set<std::string>{"ext", "valueOnly", "versionOnly"}));
    }
    // The block above ended the first handle's life, so what is read here comes from the file. Of
    // the two versions set for ext, the later one replaced the earlier.
    auto reopened = ExtensionStorageDatabase::open(profile, folder.path());
    EXPECT_EQ(reopened.get("ext", "local"), (Items{{"k", "\"v\""}}));
    EXPECT_EQ(reopened.lastRunVersion("ext"), "1.1");
    EXPECT_EQ(reopened.lastRunVersion("gone"), std::nullopt);
    EXPECT_TRUE(reopened.get("gone", "local").empty());
    // The default Profile's file is another database.
    EXPECT_TRUE(ExtensionStorageDatabase::open(std::nullopt, folder.path()).get("ext", "local").empty());
}

}  // namespace
}  // namespace korvalin
