/*
 * Checks that content scripts registered at run time outlive the registry object that added them,
 * keep their order, and stay untouched when a call is refused. Each test builds registries through
 * the fixture over one in-memory storage, so making another registry plays the part of a browser
 * restart. File existence is answered from a set of names, so no script has to lie on disk. The
 * refusal test runs bad calls one after another against a single registered script and reads the
 * stored state back after each.
 */
#include "extensions/RegisteredContentScripts.h"

#include <gtest/gtest.h>

#include <set>

#include "base/Error.h"

namespace korvalin {
namespace {

using Json = nlohmann::json;

class RegisteredContentScriptsTest : public ::testing::Test {
protected:
    // Each call gives a new registry over the same storage and extension ID, so what a later one
    // reports has to come from storage and not from memory. The lambda captures the fixture, so a
    // registry must not outlive its test.
    RegisteredContentScripts made() {
        return RegisteredContentScripts(storage, "ext", [this](const std::string& path) { return files.count(path) > 0; });
    }
    // Turns a thrown Error into its message and a call that succeeds into an empty string, so a
    // call wrongly accepted shows up as a text mismatch. Exceptions of other types pass through
    // and fail the test.
    static std::string failure(const std::function<void()>& call) {
        try {
            call();
        } catch (const Error& error) {
            return error.what();
        }
        return "";
    }

    ExtensionStorageDatabase storage = ExtensionStorageDatabase::inMemory();
    std::set<std::string> files{"a.js", "b.js", "a.css"};
};

TEST_F(RegisteredContentScriptsTest, KeepsPersistentScriptsAcrossRestartsInTheirOrder) {
    auto scripts = made();
    scripts.add(Json::parse(R"([{"id": "z", "matches": ["https://*.example.com/*"], "js": ["a.js"], "runAt": "document_start"},
                                {"id": "session", "matches": ["<all_urls>"], "css": ["a.css"], "persistAcrossSessions": false},
                                {"id": "a", "matches": ["*://*/*"], "js": ["b.js"], "world": "MAIN", "allFrames": true}])"));
    // A null filter asks for every script, the one that does not persist included.
    EXPECT_EQ(scripts.get(Json()).size(), 3u);
    auto entries = scripts.contentScripts();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].matches, std::vector<std::string>{"https://*.example.com/*"});
    EXPECT_EQ(entries[0].runAt, ExtensionManifest::ContentScript::RunAt::documentStart);
    EXPECT_EQ(entries[1].css, std::vector<std::string>{"a.css"});
    EXPECT_TRUE(entries[2].mainWorld && entries[2].allFrames);

    // The update names only "js"; the "runAt" check after the restart shows that fields left out
    // keep their values.
    scripts.update(Json::parse(R"([{"id": "z", "js": ["b.js"]}])"));
    auto restarted = made();
    auto kept = restarted.get(Json());
    // "session" is gone because it did not persist. "z" still comes before "a", so the order is
    // that of registration, not of the IDs.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0]["id"], "z");
    EXPECT_EQ(kept[0]["js"], Json::parse(R"(["b.js"])"));
    EXPECT_EQ(kept[0]["runAt"], "document_start");
    EXPECT_EQ(kept[1]["id"], "a");
    EXPECT_EQ(restarted.get(Json::parse(R"({"ids": ["a"]})")).size(), 1u);

    restarted.remove(Json::parse(R"({"ids": ["z"]})"));
    EXPECT_EQ(made().get(Json()).size(), 1u);
    // A null filter removes everything, just as it lists everything in get.
    restarted.remove(Json());
    EXPECT_TRUE(made().contentScripts().empty());
}

TEST_F(RegisteredContentScriptsTest, RefusesWhatCannotRunAndChangesNothingThen) {
    auto scripts = made();
    scripts.add(Json::parse(R"([{"id": "one", "matches": ["https://a.test/*"], "js": ["a.js"]}])"));
    struct Case {
        const char* call;
        const char* scripts;
        const char* error;
    };
    for (const Case& c : std::vector<Case>{
             {"add", R"([{"id": "one", "matches": ["https://a.test/*"], "js": ["a.js"]}])", "Duplicate script ID 'one'"},
             {"add", R"([{"id": "two", "matches": ["https://a.test/*"], "js": ["a.js"]},
                         {"id": "two", "matches": ["https://a.test/*"], "js": ["a.js"]}])", "Duplicate script ID 'two'"},
             {"add", R"([{"id": "_x", "matches": ["https://a.test/*"], "js": ["a.js"]}])", "Script's ID '_x' must not start with '_'"},
             {"add", R"([{"id": "m", "js": ["a.js"]}])", "Script with ID 'm' must specify 'matches'"},
             {"add", R"([{"id": "f", "matches": ["https://a.test/*"]}])",
              "Script with ID 'f' must specify at least one 'css' or 'js' file."},
             {"add", R"([{"id": "g", "matches": ["https://a.test/*"], "js": ["missing.js"]}])",
              "Could not load javascript 'missing.js' for script."},
             {"add", R"([{"id": "p", "matches": ["not a pattern"], "js": ["a.js"]}])",
              "Script with ID 'p' has an invalid match pattern 'not a pattern'"},
             {"update", R"([{"id": "nope", "js": ["a.js"]}])", "Script with ID 'nope' does not exist or is not fully registered"},
             {"update", R"([{"id": "one", "css": ["missing.css"]}])", "Could not load css 'missing.css' for script."},
             {"remove", R"({"ids": ["one", "nope"]})", "Nonexistent script ID 'nope'"},
         }) {
        SCOPED_TRACE(c.scripts);
        Json value = Json::parse(c.scripts);
        std::string error = failure([&] {
            // The std::string makes this compare text; two const char pointers would compare
            // addresses.
            if (c.call == std::string("add")) scripts.add(value);
            if (c.call == std::string("update")) scripts.update(value);
            if (c.call == std::string("remove")) scripts.remove(value);
        });
        EXPECT_EQ(error, c.error);
        // Reading through a new registry shows what was stored. One script left means that the
        // batch with "two" twice did not keep its first entry and that removing "one" with "nope"
        // did not drop "one". The missing "css" shows that the refused update left nothing behind.
        auto now = made().get(Json());
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(now[0]["js"], Json::parse(R"(["a.js"])"));
        EXPECT_FALSE(now[0].contains("css"));
    }
}

}  // namespace
}  // namespace korvalin
