/*
 * Runs RenameMigration over temporary data, cache and config homes and checks which folders,
 * preferences and key end up under the new name. A test first seeds files, keys and the answers to
 * alerts in a Migration, then calls run, and finally reads the folders and what the fakes
 * recorded. Time passes only through FakeHost::wait, so waiting for the former program takes no
 * real time.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/Keychain.h"
#include "shell/RenameMigration.h"
#include "shell/WebCryptoKeychainNotice.h"
#include "support/TempFolder.h"

namespace korvalin {
namespace {

using apptest::TempFolder;
using Outcome = RenameMigration::Outcome;

// The former program runs until it has been asked to quit and `quitTakes`
// seconds of waiting have passed; alerts are answered from a list.
class FakeHost : public RenameMigration::Host {
public:
    bool running = false;
    double quitTakes = 0;
    std::vector<int> answers;
    std::vector<std::string> asked;
    int quitRequests = 0;
    double waited = 0;

    // With quitTakes at 1, this stays true until a quit has been requested and at least one second
    // of waiting has followed it. With quitTakes at 0, the request alone ends the program.
    bool formerIsRunning() override { return running && !(quitRequests > 0 && waitedSinceQuit >= quitTakes); }
    void quitFormer() override {
        ++quitRequests;
        // Each request starts the count again, so waits before an earlier request do not add to
        // the later one.
        waitedSinceQuit = 0;
    }
    void wait(double seconds) override {
        waited += seconds;
        waitedSinceQuit += seconds;
    }
    int ask(const AlertText& alert) override {
        asked.push_back(alert.message);
        // Answers are used up from the front; in these tests 0 goes ahead and 1 cancels. An alert
        // no test planned for gets -1, which is neither.
        if (answers.empty()) return -1;
        int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

private:
    double waitedSinceQuit = 0;
};

class FakeKeychain : public Keychain {
public:
    std::map<std::string, std::string> items;
    std::vector<std::pair<std::string, std::string>> added;  // account, label

    KeychainLookup lookUp(const std::string& account, bool) override {
        // A stored item is reported as refused, so a caller that asks only whether a key exists
        // has to count refused as present. The secret itself comes from readSecret.
        return items.count(account) ? KeychainLookup::refused : KeychainLookup::missing;
    }
    std::optional<std::string> readSecret(const std::string& account, std::string& failure) override {
        auto found = items.find(account);
        if (found == items.end()) {
            failure = "missing";
            return std::nullopt;
        }
        return found->second;
    }
    std::optional<std::string> addSecret(const std::string& account, const std::string& label, const std::string&,
                                         const std::string& secret) override {
        items[account] = secret;
        // Tests seed items directly, so added holds only the keys the migration itself stored.
        added.emplace_back(account, label);
        return std::nullopt;
    }
};

std::string text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

struct Migration {
    // Declared ahead of folders, whose initializer takes its paths from root.
    TempFolder root;
    RenameMigration::Folders folders{root / "data", root / "cache", root / "config"};
    FakeHost host;
    FakeKeychain keychain;

    Migration() {
        // Only the three homes are made, not the application folders in them, so a later has() on
        // such a folder tells whether something was written or moved there.
        for (const auto& home : {folders.dataHome, folders.cacheHome, folders.configHome})
            std::filesystem::create_directories(home);
    }
    // Leaves the keychain empty and the host not running, so a test that adds nothing more expects
    // no alert.
    void formerData() {
        root.write("data/io.vur.Browser/app.sqlite", "former tabs");
        root.write("data/io.vur.Browser/WebsiteData/cookies.sqlite", "former cookies");
        root.write("cache/io.vur.Browser/WebsiteData/cache", "former cache");
        root.write("config/io.vur.Browser/preferences.ini", "[Preferences]\nunloadDelay=300\n");
    }
    Outcome run() { return RenameMigration::run(folders, host, keychain, Logger([](auto, auto, auto) {})); }
    bool has(const std::string& path) { return std::filesystem::exists(root / path); }
};

TEST(RenameMigration, NothingFormerMeansNothingShownOrMoved) {
    Migration migration;
    // A running former program would bring up the quit prompt if anything were pending, so an
    // empty list of alerts proves that preferences and a key alone do not count.
    migration.host.running = true;
    // Preferences alone are not taken over without data to go with them.
    migration.root.write("config/io.vur.Browser/preferences.ini", "[Preferences]\nunloadDelay=300\n");
    migration.keychain.items[WebCryptoKeychainNotice::accountFor("io.vur.Browser")] = "key";
    EXPECT_EQ(migration.run(), Outcome::proceed);
    EXPECT_TRUE(migration.host.asked.empty());
    EXPECT_TRUE(migration.has("config/io.vur.Browser/preferences.ini"));
    EXPECT_FALSE(migration.has("config/io.korvalin.Browser"));
}

TEST(RenameMigration, MovesFormerFoldersAndPreferencesButSkipsATakenDestination) {
    Migration migration;
    migration.formerData();
    // An existing cache folder blocks the move of the cache alone: the former cache stays where it
    // was, while data and preferences still move.
    migration.root.write("cache/io.korvalin.Browser/ours", "our cache");

    EXPECT_EQ(migration.run(), Outcome::proceed);

    EXPECT_TRUE(migration.host.asked.empty());  // not running, no key
    EXPECT_EQ(text(migration.root / "data/io.korvalin.Browser/app.sqlite"), "former tabs");
    EXPECT_EQ(text(migration.root / "data/io.korvalin.Browser/WebsiteData/cookies.sqlite"), "former cookies");
    EXPECT_FALSE(migration.has("data/io.vur.Browser"));
    EXPECT_TRUE(migration.has("cache/io.vur.Browser/WebsiteData/cache"));
    EXPECT_FALSE(migration.has("cache/io.korvalin.Browser/WebsiteData"));
    EXPECT_EQ(text(migration.root / "config/io.korvalin.Browser/preferences.ini"), "[Preferences]\nunloadDelay=300\n");

    // The next start finds nothing pending.
    migration.host.running = true;
    EXPECT_EQ(migration.run(), Outcome::proceed);
    EXPECT_TRUE(migration.host.asked.empty());
}

TEST(RenameMigration, OurPreferencesWinUnlessTheyAreEmpty) {
    // A file with only the group header counts as empty, so the former one replaces it. When ours
    // has a value, both files stay as they were; the two are not merged.
    const struct {
        std::string ours;
        bool taken;
    } cases[] = {{"[Preferences]\nreminderDelay=60\n", false}, {"", true}, {"[Preferences]\n", true}};
    for (const auto& c : cases) {
        Migration migration;
        migration.formerData();
        migration.root.write("config/io.korvalin.Browser/preferences.ini", c.ours);
        migration.run();
        EXPECT_EQ(text(migration.root / "config/io.korvalin.Browser/preferences.ini"),
                  c.taken ? "[Preferences]\nunloadDelay=300\n" : c.ours);
        EXPECT_EQ(migration.has("config/io.vur.Browser/preferences.ini"), !c.taken);
    }
}

TEST(RenameMigration, CancellingTheQuitPromptEndsTheStartWithNothingMoved) {
    Migration migration;
    migration.formerData();
    migration.host.running = true;
    migration.host.answers = {1};
    EXPECT_EQ(migration.run(), Outcome::exit);
    EXPECT_EQ(migration.host.asked, std::vector<std::string>{"Quit VUR to move its Tabs to Korvalin"});
    EXPECT_EQ(migration.host.quitRequests, 0);
    EXPECT_TRUE(migration.has("data/io.vur.Browser/app.sqlite"));
    EXPECT_FALSE(migration.has("data/io.korvalin.Browser"));
}

TEST(RenameMigration, WaitsForTheFormerProgramAndAsksAgainAfterTheLimit) {
    {
        Migration quits;
        quits.formerData();
        quits.host.running = true;
        quits.host.quitTakes = 1;
        // A single answer is enough only if the program is seen to have quit within the first
        // wait; a second prompt would get -1.
        quits.host.answers = {0};
        EXPECT_EQ(quits.run(), Outcome::proceed);
        EXPECT_EQ(quits.host.quitRequests, 1);
        EXPECT_TRUE(quits.has("data/io.korvalin.Browser/app.sqlite"));
    }
    Migration stuck;
    stuck.formerData();
    stuck.host.running = true;
    // Far longer than the wait limit, so each wait runs out. The course is prompt, request, wait,
    // the same again, and a third prompt that is cancelled: three alerts, two requests and about
    // two full limits of waiting.
    stuck.host.quitTakes = 1e9;
    stuck.host.answers = {0, 0, 1};
    EXPECT_EQ(stuck.run(), Outcome::exit);
    EXPECT_EQ(stuck.host.asked.size(), 3u);
    EXPECT_EQ(stuck.host.quitRequests, 2);
    // The tolerance of one second allows for waiting in steps that do not add up exactly to the
    // limit.
    EXPECT_NEAR(stuck.host.waited, 2 * RenameMigration::quitWaitLimit, 1);
    EXPECT_TRUE(stuck.has("data/io.vur.Browser/app.sqlite"));
}

TEST(RenameMigration, CopiesTheFormerKeyOnlyWhenOursIsMissingAndTheUserContinues) {
    const std::string former = WebCryptoKeychainNotice::accountFor("io.vur.Browser");
    const std::string ours = WebCryptoKeychainNotice::accountFor("io.korvalin.Browser");
    // The former program is not running here, so the key alert is the only one that can appear. It
    // needs a former key and none of ours; answer 1 then leaves the key uncopied.
    const struct {
        bool formerKey, ourKey;
        int answer;
        bool asked, copied;
    } cases[] = {
        {true, false, 0, true, true},
        {true, false, 1, true, false},
        {true, true, 0, false, false},
        {false, false, 0, false, false},
    };
    for (const auto& c : cases) {
        Migration migration;
        migration.formerData();
        if (c.formerKey) migration.keychain.items[former] = "former key";
        if (c.ourKey) migration.keychain.items[ours] = "our key";
        migration.host.answers = {c.answer};
        migration.run();
        EXPECT_EQ(migration.host.asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(migration.host.asked[0], RenameMigration::keyAlert().message);
        }
        EXPECT_EQ(migration.keychain.added.size(), c.copied ? 1u : 0u);
        if (c.copied) {
            EXPECT_EQ(migration.keychain.items[ours], "former key");
            EXPECT_EQ(migration.keychain.added[0].second, "Korvalin WebCrypto Master Key");
        }
        // Our key must keep its own value even though a former key is there to copy.
        if (c.ourKey) {
            EXPECT_EQ(migration.keychain.items[ours], "our key");
        }
    }
}

}  // namespace
}  // namespace korvalin
