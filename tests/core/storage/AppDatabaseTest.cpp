#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "storage/AppDatabase.h"
#include "storage/AppDatabaseMigrations.h"
#include "storage/Connection.h"
#include "storage/DatabaseError.h"
#include "storage/Migrator.h"
#include "support/ModelFixtures.h"

using namespace korvalin;
using namespace korvalin::fixtures;

namespace {

// MARK: Helpers

const std::map<std::string, std::string> expectedSchema = {
    {"migrationRecord", "CREATE TABLE migrationRecord (identifier TEXT NOT NULL PRIMARY KEY)"},
    {"profile", R"(CREATE TABLE "profile" ("id" BLOB PRIMARY KEY NOT NULL, "name" TEXT NOT NULL, )"
                R"("isDefault" BOOLEAN NOT NULL DEFAULT 0))"},
    {"space", R"(CREATE TABLE "space" ("id" BLOB PRIMARY KEY NOT NULL, "name" TEXT NOT NULL, )"
              R"("profileID" BLOB NOT NULL REFERENCES "profile"("id"), "visibleItemID" BLOB, )"
              R"("archivePeriod" DOUBLE NOT NULL DEFAULT 2592000, "emoji" TEXT, "color" TEXT NOT NULL DEFAULT 'blue', )"
              R"("position" INTEGER NOT NULL DEFAULT 0, "isActive" BOOLEAN NOT NULL DEFAULT 0))"},
    {"tab", R"(CREATE TABLE "tab" ("id" BLOB PRIMARY KEY NOT NULL, )"
            R"("spaceID" BLOB NOT NULL REFERENCES "space"("id") ON DELETE CASCADE, "position" INTEGER NOT NULL, )"
            R"("url" TEXT NOT NULL, "pageTitle" TEXT NOT NULL, "faviconURL" TEXT, "homeURL" TEXT, "idleSince" DOUBLE, )"
            R"("splitID" BLOB REFERENCES "split"("id") ON DELETE CASCADE, "reminder" DOUBLE))"},
    {"split", R"(CREATE TABLE "split" ("id" BLOB PRIMARY KEY NOT NULL, )"
              R"("spaceID" BLOB NOT NULL REFERENCES "space"("id") ON DELETE CASCADE, "position" INTEGER NOT NULL, )"
              R"("isPinned" BOOLEAN NOT NULL, "layout" TEXT NOT NULL, "focusedTabID" BLOB NOT NULL))"},
    {"favorite",
     R"(CREATE TABLE "favorite" ("id" BLOB PRIMARY KEY NOT NULL, )"
     R"("profileID" BLOB NOT NULL REFERENCES "profile"("id") ON DELETE CASCADE, "position" INTEGER NOT NULL, )"
     R"("url" TEXT NOT NULL, "pageTitle" TEXT NOT NULL, "faviconURL" TEXT, "homeURL" TEXT NOT NULL, )"
     R"("idleSince" DOUBLE, "reminder" DOUBLE, "hasShownUnreadCount" BOOLEAN NOT NULL DEFAULT 0))"},
    {"extension", R"(CREATE TABLE "extension" ("id" BLOB PRIMARY KEY NOT NULL, )"
                  R"("profileID" BLOB NOT NULL REFERENCES "profile"("id") ON DELETE CASCADE, "name" TEXT NOT NULL, )"
                  R"("isPinned" BOOLEAN NOT NULL DEFAULT 1, "allowed" TEXT NOT NULL DEFAULT '[]', )"
                  R"("refused" TEXT NOT NULL DEFAULT '[]', "chromeWebStoreID" TEXT))"},
};

const std::vector<std::string> migrationNames = {
    "v1",
    "v2 Pinned Tabs",
    "v3 Auto-Archive",
    "v4 Splits",
    "v5 Favorites",
    "v6 Spaces",
    "v7 Profiles",
    "v8 Extensions",
    "v9 Extension pinning and permissions",
    "v10 Extensions from the Chrome Web Store",
    "v11 Reminders",
    "v12 Unread Count",
};

// The first six migrations as an earlier release wrote them, to make files of that age.
const std::vector<std::pair<std::string, std::vector<std::string>>> earlyMigrations = {
    {"v1",
     {R"(CREATE TABLE "profile" ("id" BLOB PRIMARY KEY NOT NULL, "name" TEXT NOT NULL))",
      R"(CREATE TABLE "space" ("id" BLOB PRIMARY KEY NOT NULL, "name" TEXT NOT NULL, )"
      R"("profileID" BLOB NOT NULL REFERENCES "profile"("id"), "visibleTabID" BLOB))",
      R"(CREATE TABLE "tab" ("id" BLOB PRIMARY KEY NOT NULL, )"
      R"("spaceID" BLOB NOT NULL REFERENCES "space"("id") ON DELETE CASCADE, "position" INTEGER NOT NULL, )"
      R"("url" TEXT NOT NULL, "pageTitle" TEXT NOT NULL, "faviconURL" TEXT))"}},
    {"v2 Pinned Tabs", {R"(ALTER TABLE "tab" ADD COLUMN "homeURL" TEXT)"}},
    {"v3 Auto-Archive",
     {R"(ALTER TABLE "space" ADD COLUMN "archivePeriod" DOUBLE NOT NULL DEFAULT 2592000)",
      R"(ALTER TABLE "tab" ADD COLUMN "idleSince" DOUBLE)"}},
    {"v4 Splits",
     {R"(ALTER TABLE "space" RENAME COLUMN "visibleTabID" TO "visibleItemID")",
      R"(CREATE TABLE "split" ("id" BLOB PRIMARY KEY NOT NULL, )"
      R"("spaceID" BLOB NOT NULL REFERENCES "space"("id") ON DELETE CASCADE, "position" INTEGER NOT NULL, )"
      R"("isPinned" BOOLEAN NOT NULL, "layout" TEXT NOT NULL, "focusedTabID" BLOB NOT NULL))",
      R"(ALTER TABLE "tab" ADD COLUMN "splitID" BLOB REFERENCES "split"("id") ON DELETE CASCADE)"}},
    {"v5 Favorites",
     {R"(CREATE TABLE "favorite" ("id" BLOB PRIMARY KEY NOT NULL, )"
      R"("profileID" BLOB NOT NULL REFERENCES "profile"("id") ON DELETE CASCADE, "position" INTEGER NOT NULL, )"
      R"("url" TEXT NOT NULL, "pageTitle" TEXT NOT NULL, "faviconURL" TEXT, "homeURL" TEXT NOT NULL, )"
      R"("idleSince" DOUBLE))"}},
    {"v6 Spaces",
     {R"(ALTER TABLE "space" ADD COLUMN "emoji" TEXT)",
      R"(ALTER TABLE "space" ADD COLUMN "color" TEXT NOT NULL DEFAULT 'blue')",
      R"(ALTER TABLE "space" ADD COLUMN "position" INTEGER NOT NULL DEFAULT 0)",
      R"(ALTER TABLE "space" ADD COLUMN "isActive" BOOLEAN NOT NULL DEFAULT 0)"}},
};

Database earlyFile(const std::string& path, std::size_t migrations) {
    Migrator migrator;
    for (std::size_t i = 0; i < migrations; ++i) {
        auto statements = earlyMigrations.at(i).second;
        migrator.registerMigration(earlyMigrations.at(i).first, [statements](Connection& db) {
            for (const auto& statement : statements) db.execute(statement);
        });
    }
    Database database = Database::open(path);
    migrator.migrate(database);
    return database;
}

std::map<std::string, std::string> schemaOf(const Database& database) {
    std::map<std::string, std::string> schema;
    database.read([&](Connection& db) {
        db.query("SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL", {},
                 [&](const Row& row) { schema[row.get<std::string>(0)] = row.get<std::string>(1); });
    });
    return schema;
}

std::int64_t count(const AppDatabase& database, const std::string& table) {
    return database.queue().read(
        [&](Connection& db) { return *db.queryValue<std::int64_t>("SELECT count(*) FROM \"" + table + "\""); });
}

void execute(const AppDatabase& database, const std::string& sql, const Values& arguments = {}) {
    database.queue().write([&](Connection& db) { db.execute(sql, arguments); });
}

// For rows that break the schema's references, as a damaged or foreign file may hold.
void executeUnchecked(const AppDatabase& database, const std::string& sql, const Values& arguments = {}) {
    database.queue().withConnection([&](Connection& db) {
        db.execute("PRAGMA foreign_keys = OFF");
        db.execute(sql, arguments);
        db.execute("PRAGMA foreign_keys = ON");
    });
}

double nowSinceReferenceDate() {
    using namespace std::chrono;
    double unix = duration<double>(system_clock::now().time_since_epoch()).count();
    return Date::fromUnix(unix).secondsSinceReferenceDate;
}

// Counts the inserts, updates and deletes of the item tables, cascades included.
void countWrites(const AppDatabase& database) {
    database.queue().withConnection([](Connection& db) {
        db.execute("CREATE TEMP TABLE writes (entry TEXT NOT NULL)");
        for (std::string table : {"space", "tab", "split", "favorite", "profile", "extension"}) {
            for (std::string kind : {"INSERT", "UPDATE", "DELETE"}) {
                db.execute("CREATE TEMP TRIGGER \"count " + table + " " + kind + "\" AFTER " + kind + " ON main.\"" +
                           table + "\" BEGIN INSERT INTO writes VALUES ('" + table + " " + kind + "'); END");
            }
        }
    });
}

std::map<std::string, int> takeWrites(const AppDatabase& database) {
    std::map<std::string, int> writes;
    database.queue().withConnection([&](Connection& db) {
        db.query("SELECT entry, count(*) FROM writes GROUP BY entry", {},
                 [&](const Row& row) { writes[row.get<std::string>(0)] = row.get<int>(1); });
        db.execute("DELETE FROM writes");
    });
    return writes;
}

class AppDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        GError* error = nullptr;
        char* made = g_dir_make_tmp("korvalin-appdb-XXXXXX", &error);
        ASSERT_NE(made, nullptr) << (error ? error->message : "");
        folder = made;
        g_free(made);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
};

Profile makeProfile(std::string name, bool isDefault = false) {
    return Profile{UUID::random(), std::move(name), isDefault};
}

// A state that uses every stored field: two Spaces of two Profiles, pinned and
// unpinned lone tabs and splits (one nested), favorites with and without a home.
struct RichState {
    Profile first = makeProfile("Personal", true);
    Profile second = makeProfile("Work");
    BrowserState state;

    // Writes both Profiles and the state, as a first run leaves them.
    void saveTo(const AppDatabase& database) const {
        database.save(first);
        database.save(second);
        database.save(state, std::nullopt);
    }

    RichState() {
        Tab pinned = makePinnedTab("https://mail.example/inbox", "Inbox");
        pinned.url = url("https://mail.example/inbox/42");
        pinned.faviconURL = url("https://mail.example/favicon.ico");
        pinned.reminder = Date{760'000'000.25};
        Tab idle = makeTab("https://news.example/", "News");
        idle.idleSince = Date{759'999'123.125};

        Tab a = makeTab("https://a.example/", "A"), b = makeTab("https://b.example/"),
            c = makeTab("https://c.example/");
        Split nested{UUID::random(),
                     {a, b, c},
                     SplitLayout::division(
                         SplitAxis::vertical,
                         {SplitLayout::tab(a.id),
                          SplitLayout::division(SplitAxis::horizontal, {SplitLayout::tab(b.id), SplitLayout::tab(c.id)},
                                                {0.25, 0.75})},
                         {0.4, 0.6}),
                     b.id};
        Tab d = makePinnedTab("https://d.example/"), e = makePinnedTab("https://e.example/");

        Space home = makeSpace(first.id, "Home");
        home.emoji = "🏠";
        home.color = SpaceColor::teal;
        home.archivePeriod = 86'400.5;
        home.pinnedItems = {tabItem(pinned), SidebarItem::split(makeSplit({d, e}))};
        home.unpinnedItems = {SidebarItem::split(nested), tabItem(idle)};

        Space work = makeSpace(second.id, "Work");
        work.unpinnedItems = {tabItem(makeTab("https://work.example/", "Desk"))};

        Tab homeless = makeTab("https://chat.example/", "Chat (3)");
        homeless.hasShownUnreadCount = true;
        homeless.idleSince = Date{1.5};
        Tab favorite = makePinnedTab("https://calendar.example/", "Calendar");
        favorite.url = url("https://calendar.example/week");
        work.visibleItemID = favorite.id;
        home.visibleItemID = nested.id;

        state.spaces = {home, work};
        state.favorites = {{first.id, {homeless}}, {second.id, {favorite}}};
        state.activeSpaceID = work.id;
    }

    // What a load gives back for `state`. Rows cannot hold an empty favorites
    // list, so such an entry comes back missing.
    static BrowserState loaded(BrowserState state) {
        std::erase_if(state.favorites, [](const auto& entry) { return entry.second.empty(); });
        for (auto& [profileID, tabs] : state.favorites) {
            for (Tab& tab : tabs) {
                if (!tab.homeURL) tab.homeURL = tab.url;
            }
        }
        for (Space& space : state.spaces) {
            for (auto* items : {&space.pinnedItems, &space.unpinnedItems}) {
                for (SidebarItem& item : *items) {
                    for (const Tab& tab : item.tabs())
                        item.updateTab(tab.id, [](Tab& t) { t.hasShownUnreadCount = false; });
                }
            }
        }
        return state;
    }
};

// MARK: File, schema and migrations

TEST_F(AppDatabaseTest, NewFileHoldsTheFullSchemaAndEveryMigrationName) {
    auto file = folder / "not" / "yet" / "app.sqlite";
    auto database = AppDatabase::open(file);

    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(schemaOf(database.queue()), expectedSchema);
    EXPECT_EQ(Migrator::appliedIdentifiers(database.queue()), migrationNames);
    EXPECT_EQ(appDatabaseMigrator().identifiers(), migrationNames);
    for (std::string table : {"profile", "space", "tab", "split", "favorite", "extension"}) {
        EXPECT_EQ(count(database, table), 0) << table;
    }
    // A Private Window's database is built the same way.
    EXPECT_EQ(schemaOf(AppDatabase::inMemory().queue()), expectedSchema);
}

TEST_F(AppDatabaseTest, FileOfTheSpacesReleaseGainsTheLaterTablesAndItsProfilesBecomeDefault) {
    auto file = (folder / "app.sqlite").string();
    auto profileID = UUID::random();
    {
        Database early = earlyFile(file, 6);
        early.write([&](Connection& db) {
            db.execute("INSERT INTO profile (id, name) VALUES (?, 'Old')", profileID);
            // A name from a newer release, which this one does not know.
            db.execute("INSERT INTO migrationRecord (identifier) VALUES ('v99 Later')");
        });
    }

    auto database = AppDatabase::open(file);

    EXPECT_EQ(schemaOf(database.queue()), expectedSchema);
    auto applied = Migrator::appliedIdentifiers(database.queue());
    EXPECT_EQ(applied.size(), migrationNames.size() + 1);
    EXPECT_EQ(database.load().profiles, (std::vector<Profile>{{profileID, "Old", true}}));
    // Opening again changes nothing.
    EXPECT_EQ(Migrator::appliedIdentifiers(AppDatabase::open(file).queue()), applied);
}

TEST_F(AppDatabaseTest, AutoArchiveMigrationStartsHiddenTabsIdlingNow) {
    auto file = (folder / "app.sqlite").string();
    auto profileID = UUID::random(), spaceID = UUID::random(), shown = UUID::random(), hidden = UUID::random();
    {
        Database early = earlyFile(file, 2);
        early.write([&](Connection& db) {
            db.execute("INSERT INTO profile (id, name) VALUES (?, 'P')", profileID);
            db.execute("INSERT INTO space (id, name, profileID, visibleTabID) VALUES (?, 'S', ?, ?)", spaceID,
                       profileID, shown);
            for (auto [id, position] : {std::pair{shown, 0}, std::pair{hidden, 1}}) {
                db.execute(
                    "INSERT INTO tab (id, spaceID, position, url, pageTitle) VALUES (?, ?, ?, 'https://x.example/', "
                    "'')",
                    id, spaceID, position);
            }
        });
    }

    double before = nowSinceReferenceDate();
    auto database = AppDatabase::open(file);
    double after = nowSinceReferenceDate();

    auto state = database.load().state;
    ASSERT_TRUE(state);
    const Space& space = state->spaces.at(0);
    ASSERT_EQ(space.unpinnedItems.size(), 2u);
    EXPECT_EQ(space.visibleItemID, shown);
    EXPECT_EQ(space.archivePeriod, Space::defaultArchivePeriod);
    EXPECT_EQ(space.unpinnedItems[0].asTab()->idleSince, std::nullopt);
    auto idleSince = space.unpinnedItems[1].asTab()->idleSince;
    ASSERT_TRUE(idleSince);
    EXPECT_GE(idleSince->secondsSinceReferenceDate, before - 0.01);
    EXPECT_LE(idleSince->secondsSinceReferenceDate, after + 0.01);
}

TEST_F(AppDatabaseTest, OpeningFailsWhenTheFolderOrFileIsUnusable) {
    std::ofstream(folder / "plain") << "not a folder";
    std::ofstream(folder / "garbage.sqlite") << std::string(4096, 'x');

    EXPECT_THROW(AppDatabase::open(folder / "plain" / "app.sqlite"), Error);
    EXPECT_THROW(AppDatabase::open(folder / "garbage.sqlite"), DatabaseError);
}

// MARK: Round trips

TEST_F(AppDatabaseTest, EmptyDatabaseLoadsNothing) {
    auto database = AppDatabase::inMemory();
    auto loaded = database.load();
    EXPECT_TRUE(loaded.profiles.empty());
    EXPECT_FALSE(loaded.state);
    EXPECT_TRUE(database.loadExtensions().empty());

    database.save(makeProfile("Only"));
    EXPECT_EQ(database.load().profiles.size(), 1u);
    EXPECT_FALSE(database.load().state);
}

TEST_F(AppDatabaseTest, StateRoundTripsThroughTheFile) {
    RichState rich;
    auto file = folder / "app.sqlite";
    { rich.saveTo(AppDatabase::open(file)); }

    auto loaded = AppDatabase::open(file).load();

    EXPECT_EQ(loaded.profiles, (std::vector<Profile>{rich.first, rich.second}));
    ASSERT_TRUE(loaded.state);
    EXPECT_EQ(*loaded.state, RichState::loaded(rich.state));
}

TEST_F(AppDatabaseTest, RowsHoldTheStoredForms) {
    RichState rich;
    auto database = AppDatabase::inMemory();
    rich.saveTo(database);
    Extension extension{UUID::random(), "Blocker", false, {}, {Extension::Permission::named("tabs")}, "abc"};
    database.save(extension, rich.second.id);

    const Space& home = rich.state.spaces[0];
    const Split& nested = *home.unpinnedItems[0].asSplit();
    const Tab& homeless = rich.state.favorites.at(rich.first.id)[0];
    database.queue().read([&](Connection& db) {
        auto text = [&](const std::string& sql, const Values& arguments = {}) {
            return db.queryValue<std::string>(sql, arguments).value_or("<no row>");
        };
        EXPECT_EQ(text("SELECT typeof(id) || length(id) || typeof(profileID) || color || position || isActive "
                       "FROM space WHERE id = ?",
                       {home.id}),
                  "blob16blobteal00");
        EXPECT_EQ(text("SELECT layout FROM split WHERE id = ?", {nested.id}), nested.layout.jsonText());
        EXPECT_EQ(
            text("SELECT group_concat(position) FROM (SELECT position FROM tab WHERE splitID = ? ORDER BY position)",
                 {nested.id}),
            "0,1,2");
        EXPECT_EQ(text("SELECT typeof(idleSince) || ' ' || idleSince FROM tab WHERE idleSince IS NOT NULL"),
                  "real 759999123.125");
        EXPECT_EQ(text("SELECT homeURL || ' ' || hasShownUnreadCount FROM favorite WHERE id = ?", {homeless.id}),
                  "https://chat.example/ 1");
        EXPECT_EQ(text("SELECT isPinned || allowed || refused || chromeWebStoreID FROM extension"),
                  R"(0[][{"named":{"_0":"tabs"}}]abc)");
    });
}

TEST_F(AppDatabaseTest, ItemPositionsNumberPinnedThenUnpinnedAndMembersWithinTheirSplit) {
    auto database = AppDatabase::inMemory();
    Profile profile = makeProfile("P");
    database.save(profile);
    Space space = makeSpace(profile.id);
    Tab a = makeTab("https://a.example/"), b = makeTab("https://b.example/");
    Split split = makeSplit({a, b});
    space.pinnedItems = {tabItem(makePinnedTab("https://p.example/")), tabItem(makePinnedTab("https://q.example/"))};
    space.unpinnedItems = {SidebarItem::split(split)};
    database.save(makeState(space), std::nullopt);

    database.queue().read([&](Connection& db) {
        EXPECT_EQ(db.queryValue<std::string>("SELECT position || isPinned FROM split"), "20");
        EXPECT_EQ(db.queryValue<std::string>("SELECT group_concat(position) FROM (SELECT position FROM tab WHERE "
                                             "splitID IS NULL ORDER BY position)"),
                  "0,1");
        EXPECT_EQ(db.queryValue<std::int64_t>("SELECT count(*) FROM tab WHERE splitID = ? AND position IN (0, 1)",
                                              {split.id}),
                  2);
    });
}

TEST_F(AppDatabaseTest, ProfilesAndExtensionsKeepTheirPlaceWhenSavedAgain) {
    auto database = AppDatabase::inMemory();
    Profile a = makeProfile("A", true), b = makeProfile("B"), c = makeProfile("C");
    for (const Profile& profile : {a, b, c}) database.save(profile);
    b.name = "B renamed";
    database.save(b);
    EXPECT_EQ(database.load().profiles, (std::vector<Profile>{a, b, c}));

    using Permission = Extension::Permission;
    Extension first{
        UUID::random(), "First", true, {Permission::sites("<all_urls>"), Permission::named("tabs")}, {}, {}};
    Extension second{UUID::random(), "Second", false, {}, {Permission::named("history")}, "storeid"};
    Extension other{UUID::random(), "Other", true, {}, {}, {}};
    database.save(first, a.id);
    database.save(second, a.id);
    database.save(other, b.id);
    first.isPinned = false;
    first.name = "First again";
    database.save(first, a.id);
    Extension third{UUID::random(), "Third", true, {}, {}, {}};
    database.save(third, a.id);

    using Map = std::map<UUID, std::vector<Extension>>;
    EXPECT_EQ(database.loadExtensions(), (Map{{a.id, {first, second, third}}, {b.id, {other}}}));

    database.deleteExtension(second.id);
    database.deleteExtension(UUID::random());
    database.deleteProfile(b);
    database.deleteProfile(makeProfile("never saved"));
    EXPECT_EQ(database.loadExtensions(), (Map{{a.id, {first, third}}}));
    EXPECT_EQ(database.load().profiles, (std::vector<Profile>{a, c}));
}

TEST_F(AppDatabaseTest, DeletingAProfileTakesItsFavoritesAndExtensionsButNotOneASpaceUses) {
    RichState rich;
    auto database = AppDatabase::inMemory();
    database.save(rich.first);
    database.save(rich.second);
    Profile spare = makeProfile("Spare");
    database.save(spare);
    BrowserState state = rich.state;
    state.favorites[spare.id] = {makePinnedTab("https://spare.example/")};
    database.save(state, std::nullopt);
    database.save(Extension{UUID::random(), "X", true, {}, {}, {}}, spare.id);

    EXPECT_THROW(database.deleteProfile(rich.first), DatabaseError);
    database.deleteProfile(spare);

    auto loaded = database.load();
    EXPECT_EQ(loaded.profiles, (std::vector<Profile>{rich.first, rich.second}));
    EXPECT_EQ(*loaded.state, RichState::loaded(rich.state));
    EXPECT_TRUE(database.loadExtensions().empty());
}

// MARK: Saving by difference

TEST_F(AppDatabaseTest, SaveWritesOnlyTheRowsThatChanged) {
    struct Case {
        std::string name;
        std::function<void(BrowserState&)> edit;
        std::map<std::string, int> writes;
    };
    // Home holds 7 tab rows (2 lone, 2 + 3 members) and 2 split rows; Work 1 tab row.
    // Only rows whose values change are written; a closed split takes its member rows along.
    const std::vector<Case> cases = {
        {"nothing", [](BrowserState&) {}, {}},
        {"active Space", [](BrowserState& s) { s.activeSpaceID = s.spaces[0].id; }, {{"space UPDATE", 2}}},
        {"order of Spaces", [](BrowserState& s) { std::swap(s.spaces[0], s.spaces[1]); }, {{"space UPDATE", 2}}},
        {"name of a Space", [](BrowserState& s) { s.spaces[0].name = "Renamed"; }, {{"space UPDATE", 1}}},
        {"tab in a split",
         [](BrowserState& s) { s.spaces[0].pinnedItems[1].asSplit()->tabs[0].pageTitle = "changed"; },
         {{"tab UPDATE", 1}}},
        // The items after it move up one place.
        {"split closed",
         [](BrowserState& s) { s.spaces[0].pinnedItems.erase(s.spaces[0].pinnedItems.begin() + 1); },
         {{"split DELETE", 1}, {"tab DELETE", 2}, {"split UPDATE", 1}, {"tab UPDATE", 1}}},
        // Its member rows go with the split row and come back as lone tabs.
        {"split dissolved in place",
         [](BrowserState& s) {
             auto& pinned = s.spaces[0].pinnedItems;
             std::vector<Tab> members = pinned[1].asSplit()->tabs;
             pinned.erase(pinned.begin() + 1);
             for (const Tab& tab : members) pinned.push_back(tabItem(tab));
         },
         {{"split DELETE", 1}, {"tab DELETE", 2}, {"tab INSERT", 2}, {"split UPDATE", 1}, {"tab UPDATE", 1}}},
        {"one favorite",
         [](BrowserState& s) { s.favorites.at(s.spaces[0].profileID)[0].idleSince = Date{9}; },
         {{"favorite DELETE", 1}, {"favorite INSERT", 1}}},
        {"favorites emptied",
         [](BrowserState& s) { s.favorites.at(s.spaces[0].profileID).clear(); },
         {{"favorite DELETE", 1}}},
        {"favorites entry dropped", [](BrowserState& s) { s.favorites.erase(s.spaces[0].profileID); }, {}},
        {"Space removed",
         [](BrowserState& s) {
             s.activeSpaceID = s.spaces[0].id;
             s.spaces.pop_back();
         },
         {{"space DELETE", 1}, {"space UPDATE", 1}, {"tab DELETE", 1}}},
        {"item moved to the Space before",
         [](BrowserState& s) {
             s.spaces[0].unpinnedItems.insert(s.spaces[0].unpinnedItems.begin(), s.spaces[1].unpinnedItems[0]);
             s.spaces[1].unpinnedItems.clear();
         },
         {{"tab DELETE", 1}, {"tab INSERT", 1}, {"split UPDATE", 1}, {"tab UPDATE", 1}}},
        {"new Space",
         [](BrowserState& s) {
             Space added = makeSpace(s.spaces[0].profileID, "New");
             added.unpinnedItems = {tabItem(makeTab())};
             s.spaces.push_back(added);
         },
         {{"space INSERT", 1}, {"tab INSERT", 1}}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RichState rich;
        auto database = AppDatabase::inMemory();
        rich.saveTo(database);
        countWrites(database);

        BrowserState edited = rich.state;
        c.edit(edited);
        database.save(edited, rich.state);

        EXPECT_EQ(takeWrites(database), c.writes);
        auto loaded = database.load().state;
        ASSERT_TRUE(loaded);
        // A dropped favorites entry keeps its rows, so it loads as before.
        BrowserState expected = RichState::loaded(edited);
        for (const auto& [profileID, tabs] : RichState::loaded(rich.state).favorites) {
            if (!edited.favorites.contains(profileID)) expected.favorites.emplace(profileID, tabs);
        }
        EXPECT_EQ(*loaded, expected);
    }
}

TEST_F(AppDatabaseTest, SaveWithoutAPreviousStateWritesEverything) {
    RichState rich;
    auto database = AppDatabase::inMemory();
    database.save(rich.first);
    database.save(rich.second);
    countWrites(database);

    database.save(rich.state, std::nullopt);

    EXPECT_EQ(takeWrites(database),
              (std::map<std::string, int>{
                  {"space INSERT", 2}, {"tab INSERT", 8}, {"split INSERT", 2}, {"favorite INSERT", 2}}));
    // Saved again as if for the first time: every row is replaced, nothing is doubled.
    database.save(rich.state, std::nullopt);
    EXPECT_EQ(takeWrites(database), (std::map<std::string, int>{{"space UPDATE", 2},
                                                                {"tab DELETE", 8},
                                                                {"split UPDATE", 2},
                                                                {"tab INSERT", 8},
                                                                {"favorite DELETE", 2},
                                                                {"favorite INSERT", 2}}));
    EXPECT_EQ(*database.load().state, RichState::loaded(rich.state));
}

TEST_F(AppDatabaseTest, FailedSaveLeavesNoRowOfIt) {
    struct Case {
        std::string name;
        std::function<void(const AppDatabase&, BrowserState&)> breakIt;
    };
    const std::vector<Case> cases = {
        {"a favorite row is refused",
         [](const AppDatabase& db, BrowserState&) {
             execute(
                 db,
                 R"(CREATE TEMP TRIGGER refuse BEFORE INSERT ON main."favorite" BEGIN SELECT RAISE(ABORT, 'x'); END)");
         }},
        {"the same tab in two Spaces",
         [](const AppDatabase&, BrowserState& s) { s.spaces[0].pinnedItems.push_back(s.spaces[1].pinnedItems[0]); }},
        {"a layout that cannot be written",
         [](const AppDatabase&, BrowserState& s) {
             auto& layout = std::get<SplitLayout::Division>(
                 s.spaces[1]
                     .unpinnedItems.emplace_back(SidebarItem::split(makeSplit({makeTab(), makeTab()})))
                     .asSplit()
                     ->layout.node);
             layout.sizes[0] = std::numeric_limits<double>::infinity();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RichState rich;
        auto database = AppDatabase::inMemory();
        rich.saveTo(database);

        BrowserState edited = rich.state;
        std::swap(edited.spaces[0], edited.spaces[1]);
        edited.spaces[0].name = "Changed";
        edited.spaces[1].pinnedItems.erase(edited.spaces[1].pinnedItems.begin() + 1);
        edited.favorites.begin()->second.push_back(makePinnedTab("https://new.example/"));
        c.breakIt(database, edited);

        EXPECT_ANY_THROW(database.save(edited, rich.state));
        EXPECT_EQ(*database.load().state, RichState::loaded(rich.state));
    }
}

// MARK: Loading rules

struct RawRows {
    const AppDatabase& database;

    void profile(const UUID& id) { execute(database, "INSERT INTO profile (id, name) VALUES (?, 'P')", {id}); }
    void space(const UUID& id, const UUID& profileID, int position, bool isActive = false,
               std::optional<UUID> visible = {}, const std::string& color = "blue") {
        executeUnchecked(database,
                         "INSERT INTO space (id, name, profileID, position, isActive, visibleItemID, color) "
                         "VALUES (?, 'S', ?, ?, ?, ?, ?)",
                         {id, profileID, position, isActive, visible, color});
    }
    void tab(const UUID& id, const UUID& spaceID, int position, std::optional<std::string> homeURL = {},
             std::optional<UUID> splitID = {}, const std::string& address = "https://t.example/") {
        executeUnchecked(database,
                         "INSERT INTO tab (id, spaceID, position, url, pageTitle, homeURL, splitID) "
                         "VALUES (?, ?, ?, ?, 'Secret title', ?, ?)",
                         {id, spaceID, position, address, homeURL, splitID});
    }
    void split(const UUID& id, const UUID& spaceID, int position, bool isPinned, const std::vector<UUID>& leaves,
               const UUID& focus) {
        std::vector<SplitLayout> children;
        for (const UUID& leaf : leaves) children.push_back(SplitLayout::tab(leaf));
        std::vector<double> sizes(leaves.size(), 1.0 / static_cast<double>(std::max<std::size_t>(leaves.size(), 1)));
        auto layout = SplitLayout::division(SplitAxis::horizontal, children, sizes).jsonText();
        executeUnchecked(
            database,
            "INSERT INTO split (id, spaceID, position, isPinned, layout, focusedTabID) VALUES (?, ?, ?, ?, ?, ?)",
            {id, spaceID, position, isPinned, layout, focus});
    }
    void favorite(const UUID& id, const UUID& profileID, int position) {
        executeUnchecked(database,
                         "INSERT INTO favorite (id, profileID, position, url, pageTitle, homeURL) "
                         "VALUES (?, ?, ?, 'https://f.example/', '', 'https://f.example/')",
                         {id, profileID, position});
    }
};

// Saves delete old rows by the IDs of the previous state, so rows that did not
// load stay through every save of their Space; only what loaded is rewritten.
TEST_F(AppDatabaseTest, RowsThatDidNotLoadStayThroughSavesOfTheirSpace) {
    RichState rich;
    auto database = AppDatabase::inMemory();
    rich.saveTo(database);
    const UUID home = rich.state.spaces[0].id, work = rich.state.spaces[1].id;
    RawRows rows{database};
    rows.tab(UUID::random(), home, 9, {}, {}, "");
    rows.tab(UUID::random(), work, 9, {}, {}, "");

    std::vector<std::string> problems;
    auto loaded = database.load([&](const std::string& problem) { problems.push_back(problem); });
    ASSERT_TRUE(loaded.state);
    EXPECT_EQ(problems.size(), 2u);
    EXPECT_EQ(loaded.spacesWithUnloadedRows, (std::set<UUID>{home, work}));

    BrowserState edited = *loaded.state;
    edited.spaces[0].unpinnedItems.erase(edited.spaces[0].unpinnedItems.begin() + 1);
    EXPECT_EQ(database.save(edited, loaded.state, loaded.spacesWithUnloadedRows), std::set<UUID>{home});
    problems.clear();
    auto reloaded = database.load([&](const std::string& problem) { problems.push_back(problem); });
    EXPECT_EQ(problems.size(), 2u);
    EXPECT_EQ(*reloaded.state, edited);
}

std::vector<UUID> itemIDs(const ItemList& items) {
    return idsOf(items);
}

TEST_F(AppDatabaseTest, ItemsFallIntoSectionsByHomeAndSortStablyByPosition) {
    auto database = AppDatabase::inMemory();
    RawRows rows{database};
    auto profileID = UUID::random(), spaceID = UUID::random();
    auto pinnedFirst = UUID::random(), pinnedTied = UUID::random(), split = UUID::random(), m1 = UUID::random(),
         m2 = UUID::random(), loose = UUID::random(), late = UUID::random();
    rows.profile(profileID);
    rows.space(spaceID, profileID, 0);
    // The split is stored first, yet a lone tab of the same position comes before it.
    rows.split(split, spaceID, 1, true, {m1, m2}, m1);
    rows.tab(m2, spaceID, 1, {}, split);
    rows.tab(m1, spaceID, 0, "https://m.example/", split);
    rows.tab(late, spaceID, 5);
    rows.tab(pinnedTied, spaceID, 1, "https://home.example/");
    rows.tab(pinnedFirst, spaceID, 0, "https://home.example/");
    rows.tab(loose, spaceID, 2);

    auto state = database.load().state;
    ASSERT_TRUE(state);
    const Space& space = state->spaces.at(0);
    EXPECT_EQ(itemIDs(space.pinnedItems), (std::vector<UUID>{pinnedFirst, pinnedTied, split}));
    EXPECT_EQ(itemIDs(space.unpinnedItems), (std::vector<UUID>{loose, late}));
    // Members come in their stored order, each as stored.
    const Split* loaded = space.pinnedItems[2].asSplit();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(idsOf(loaded->tabs), (std::vector<UUID>{m1, m2}));
    EXPECT_EQ(loaded->tabs[0].homeURL, url("https://m.example/"));

    // A lone tab's section is its home address, whatever section it was saved in.
    Space saved = makeSpace(profileID);
    Tab homed = makePinnedTab("https://homed.example/"), homeless = makeTab("https://homeless.example/");
    saved.pinnedItems = {tabItem(homeless)};
    saved.unpinnedItems = {tabItem(homed)};
    auto other = AppDatabase::inMemory();
    other.save(Profile{profileID, "P", false});
    other.save(makeState(saved), std::nullopt);
    auto reloadedState = other.load().state;
    ASSERT_TRUE(reloadedState);
    const Space& reloaded = reloadedState->spaces.at(0);
    EXPECT_EQ(itemIDs(reloaded.pinnedItems), std::vector<UUID>{homed.id});
    EXPECT_EQ(itemIDs(reloaded.unpinnedItems), std::vector<UUID>{homeless.id});
}

TEST_F(AppDatabaseTest, ActiveSpaceIsTheFirstMarkedOrElseTheFirst) {
    struct Case {
        std::string name;
        std::vector<std::pair<int, bool>> spaces;  // position, isActive; in insertion order
        std::size_t active;                        // index in insertion order
    };
    const std::vector<Case> cases = {
        {"one marked", {{0, false}, {1, true}, {2, false}}, 1},
        {"two marked", {{2, true}, {0, false}, {1, true}}, 2},
        {"none marked", {{1, false}, {0, false}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto database = AppDatabase::inMemory();
        RawRows rows{database};
        auto profileID = UUID::random();
        rows.profile(profileID);
        std::vector<UUID> ids;
        for (auto [position, isActive] : c.spaces) {
            ids.push_back(UUID::random());
            rows.space(ids.back(), profileID, position, isActive);
        }
        auto state = database.load().state;
        ASSERT_TRUE(state);
        EXPECT_EQ(state->activeSpaceID, ids[c.active]);
        EXPECT_EQ(state->spaces.at(0).id,
                  ids[static_cast<std::size_t>(std::min_element(c.spaces.begin(), c.spaces.end()) - c.spaces.begin())]);
    }
}

TEST_F(AppDatabaseTest, UnknownColourLoadsAsBlue) {
    auto database = AppDatabase::inMemory();
    RawRows rows{database};
    auto profileID = UUID::random(), mauve = UUID::random(), teal = UUID::random(), upper = UUID::random();
    rows.profile(profileID);
    rows.space(mauve, profileID, 0, false, {}, "mauve");
    rows.space(teal, profileID, 1, false, {}, "teal");
    rows.space(upper, profileID, 2, false, {}, "Teal");
    auto state = database.load().state;
    ASSERT_TRUE(state);
    EXPECT_EQ(state->spaces[0].color, SpaceColor::blue);
    EXPECT_EQ(state->spaces[1].color, SpaceColor::teal);
    EXPECT_EQ(state->spaces[2].color, SpaceColor::blue);
}

TEST_F(AppDatabaseTest, VisibleItemMustBeAnItemOfItsSpaceOrAFavoriteOfItsProfile) {
    auto database = AppDatabase::inMemory();
    RawRows rows{database};
    auto profileID = UUID::random(), otherProfile = UUID::random();
    auto lone = UUID::random(), split = UUID::random(), member = UUID::random(), member2 = UUID::random(),
         favorite = UUID::random(), otherFavorite = UUID::random(), elsewhere = UUID::random(),
         otherSpace = UUID::random();
    rows.profile(profileID);
    rows.profile(otherProfile);
    rows.favorite(favorite, profileID, 0);
    rows.favorite(otherFavorite, otherProfile, 0);
    rows.space(otherSpace, profileID, 99);
    rows.tab(elsewhere, otherSpace, 0);

    struct Case {
        std::string name;
        UUID visible;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"lone tab", lone, true},
        {"split", split, true},
        {"favorite of its Profile", favorite, true},
        {"member of a split", member, false},
        {"favorite of another Profile", otherFavorite, false},
        {"tab of another Space", elsewhere, false},
        {"nothing known", UUID::random(), false},
    };
    std::vector<UUID> spaces;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        spaces.push_back(UUID::random());
        rows.space(spaces.back(), profileID, static_cast<int>(i), false, cases[i].visible);
        if (cases[i].visible == lone) rows.tab(lone, spaces.back(), 0);
        if (cases[i].visible == split || cases[i].visible == member) {
            auto id = cases[i].visible == split ? split : UUID::random();
            auto first = cases[i].visible == member ? member : member2;
            auto second = UUID::random();
            rows.split(id, spaces.back(), 0, false, {first, second}, first);
            rows.tab(first, spaces.back(), 0, {}, id);
            rows.tab(second, spaces.back(), 1, {}, id);
        }
    }

    auto state = database.load().state;
    ASSERT_TRUE(state);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(state->spaces.at(i).visibleItemID,
                  cases[i].kept ? std::optional<UUID>(cases[i].visible) : std::nullopt);
    }
}

TEST_F(AppDatabaseTest, RowsThatNoStepClaimsAreLeftOutButKept) {
    auto database = AppDatabase::inMemory();
    RawRows rows{database};
    auto profileID = UUID::random(), spaceID = UUID::random(), missingProfile = UUID::random();
    auto kept = UUID::random(), orphanMember = UUID::random(), orphanTab = UUID::random(), orphanSplit = UUID::random(),
         favorite = UUID::random();
    rows.profile(profileID);
    rows.space(spaceID, profileID, 0);
    rows.tab(kept, spaceID, 0);
    rows.tab(orphanMember, spaceID, 1, {}, UUID::random());  // its split is gone
    rows.tab(orphanTab, UUID::random(), 0);                  // its Space is gone
    rows.split(orphanSplit, UUID::random(), 0, false, {orphanTab, orphanMember}, orphanTab);
    rows.favorite(favorite, missingProfile, 0);

    auto state = database.load().state;
    ASSERT_TRUE(state);
    EXPECT_EQ(state->spaces.size(), 1u);
    EXPECT_EQ(itemIDs(state->spaces[0].unpinnedItems), std::vector<UUID>{kept});
    EXPECT_EQ(idsOf(state->favorites.at(missingProfile)), std::vector<UUID>{favorite});
    EXPECT_EQ(count(database, "tab"), 3);
    EXPECT_EQ(count(database, "split"), 1);
}

// MARK: Rows that cannot be read

TEST_F(AppDatabaseTest, UnreadableRowIsSkippedAndReportedWhileTheRestLoads) {
    struct Case {
        std::string name;
        // Damages one row and adjusts the state expected to load in its place.
        std::function<std::string(const AppDatabase&, BrowserState&, std::vector<Profile>&)> damage;
        std::string reported;  // part of the one expected description
    };
    const std::vector<Case> cases = {
        {"a tab whose address is empty",
         [](const AppDatabase& db, BrowserState& s, std::vector<Profile>&) {
             UUID id = s.spaces[0].unpinnedItems[1].id();
             s.spaces[0].unpinnedItems.erase(s.spaces[0].unpinnedItems.begin() + 1);
             execute(db, "UPDATE tab SET url = '' WHERE id = ?", {id});
             return id.string();
         },
         R"("url" is not a URL)"},
        {"a tab whose ID is no UUID",
         [](const AppDatabase& db, BrowserState& s, std::vector<Profile>&) {
             UUID id = s.spaces[1].unpinnedItems[0].id();
             s.spaces[1].unpinnedItems.clear();
             execute(db, "UPDATE tab SET id = X'0102' WHERE id = ?", {id});
             return std::string("rowid");
         },
         R"("id" is not a UUID)"},
        {"a tab whose ID is its text form still loads",
         [](const AppDatabase& db, BrowserState& s, std::vector<Profile>&) {
             UUID id = s.spaces[1].unpinnedItems[0].id();
             execute(db, "UPDATE tab SET id = ? WHERE id = ?", {id.string(), id});
             return std::string();
         },
         ""},
        {"a Space whose Profile ID is no UUID",
         [](const AppDatabase& db, BrowserState& s, std::vector<Profile>&) {
             UUID id = s.spaces[1].id;
             s.spaces.pop_back();
             s.activeSpaceID = s.spaces[0].id;
             executeUnchecked(db, "UPDATE space SET profileID = 'nope' WHERE id = ?", {id});
             return id.string();
         },
         R"("profileID" is not a UUID)"},
        {"a favorite whose home is empty",
         [](const AppDatabase& db, BrowserState& s, std::vector<Profile>&) {
             auto& favorites = s.favorites.at(s.spaces[1].profileID);
             UUID id = favorites[0].id;
             favorites.clear();
             s.spaces[1].visibleItemID.reset();
             execute(db, "UPDATE favorite SET homeURL = '' WHERE id = ?", {id});
             return id.string();
         },
         R"("homeURL" is not a URL)"},
        {"a Profile whose flag is text",
         [](const AppDatabase& db, BrowserState&, std::vector<Profile>& profiles) {
             UUID id = profiles[0].id;
             profiles.erase(profiles.begin());
             execute(db, "UPDATE profile SET isDefault = 'yes' WHERE id = ?", {id});
             return id.string();
         },
         R"("isDefault" is not a Boolean)"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RichState rich;
        auto database = AppDatabase::inMemory();
        rich.saveTo(database);
        BrowserState expected = rich.state;
        std::vector<Profile> profiles{rich.first, rich.second};
        std::string naming = c.damage(database, expected, profiles);

        std::vector<std::string> problems;
        auto loaded = database.load([&](const std::string& problem) { problems.push_back(problem); });

        EXPECT_EQ(loaded.profiles, profiles);
        ASSERT_TRUE(loaded.state);
        EXPECT_EQ(*loaded.state, RichState::loaded(expected));
        if (c.reported.empty()) {
            EXPECT_TRUE(problems.empty());
            continue;
        }
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(naming), std::string::npos) << problems[0];
        EXPECT_NE(problems[0].find(c.reported), std::string::npos) << problems[0];
        // Never what the pages hold.
        EXPECT_EQ(problems[0].find("example"), std::string::npos) << problems[0];
    }
}

TEST_F(AppDatabaseTest, UnreadableExtensionIsSkippedAndReported) {
    auto database = AppDatabase::inMemory();
    Profile profile = makeProfile("P");
    database.save(profile);
    Extension broken{UUID::random(), "Broken", true, {}, {}, {}};
    Extension fine{UUID::random(), "Fine", true, {Extension::Permission::named("storage")}, {}, {}};
    database.save(broken, profile.id);
    database.save(fine, profile.id);
    execute(database, "UPDATE extension SET refused = '[{\"named\":' WHERE id = ?", {broken.id});

    std::vector<std::string> problems;
    auto extensions = database.loadExtensions([&](const std::string& problem) { problems.push_back(problem); });

    EXPECT_EQ(extensions, (std::map<UUID, std::vector<Extension>>{{profile.id, {fine}}}));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("\"extension\" row " + broken.id.string()), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find(R"("refused" is not a permission set)"), std::string::npos) << problems[0];
}

TEST_F(AppDatabaseTest, SplitThatBreaksItsRulesDissolvesIntoLoneTabsInItsPlace) {
    struct Case {
        std::string name;
        bool isPinned;
        bool secondMemberStored;
        bool layoutNamesAStranger;
        bool focusOutside;
        bool visible;  // the split was the Space's visible item
        bool layoutUnreadable = false;
    };
    const std::vector<Case> cases = {
        {"one member left, pinned", true, false, false, false, true},
        {"one member left, unpinned", false, false, false, false, false},
        {"layout names another tab", false, true, true, false, true},
        {"focus outside the members", true, true, false, true, true},
        {"layout that does not decode", false, true, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto database = AppDatabase::inMemory();
        RawRows rows{database};
        auto profileID = UUID::random(), spaceID = UUID::random(), split = UUID::random(), first = UUID::random(),
             second = UUID::random(), before = UUID::random(), after = UUID::random();
        rows.profile(profileID);
        rows.space(spaceID, profileID, 0, true, c.visible ? std::optional(split) : std::nullopt);
        std::string home = c.isPinned ? "https://home.example/" : std::string();
        auto homeOf = [&]() -> std::optional<std::string> {
            if (c.isPinned) return home;
            return std::nullopt;
        };
        rows.tab(before, spaceID, 0, homeOf());
        rows.tab(after, spaceID, 2, homeOf());
        UUID focus = c.focusOutside ? UUID::random() : first;
        rows.split(split, spaceID, 1, c.isPinned, {first, c.layoutNamesAStranger ? UUID::random() : second}, focus);
        // The members carry a home of their own, which the section replaces.
        rows.tab(first, spaceID, 0, "https://old-home.example/", split, "https://first.example/");
        if (c.secondMemberStored) rows.tab(second, spaceID, 1, {}, split, "https://second.example/");
        if (c.layoutUnreadable) execute(database, "UPDATE split SET layout = '{\"oops\":1}' WHERE id = ?", {split});

        std::vector<std::string> problems;
        auto state = database.load([&](const std::string& problem) { problems.push_back(problem); }).state;
        ASSERT_TRUE(state);
        const Space& space = state->spaces.at(0);

        std::vector<UUID> expectedIDs{before, first};
        if (c.secondMemberStored) expectedIDs.push_back(second);
        expectedIDs.push_back(after);
        EXPECT_EQ(itemIDs(c.isPinned ? space.pinnedItems : space.unpinnedItems), expectedIDs);
        EXPECT_TRUE((c.isPinned ? space.unpinnedItems : space.pinnedItems).empty());
        const Tab* member = (c.isPinned ? space.pinnedItems : space.unpinnedItems)[1].asTab();
        ASSERT_TRUE(member);
        EXPECT_EQ(member->homeURL, c.isPinned ? std::optional(url("https://first.example/")) : std::nullopt);
        // The visible split hands its place to its focused tab when that is a member.
        std::optional<UUID> visible;
        if (c.visible && !c.focusOutside) visible = first;
        EXPECT_EQ(space.visibleItemID, visible);

        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("Dissolved the \"split\" row " + split.string()), std::string::npos) << problems[0];
    }
}

}  // namespace
