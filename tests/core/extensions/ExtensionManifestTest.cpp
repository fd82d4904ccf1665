/*
 * Checks how an extension's manifest and localized messages become an ExtensionManifest, and which
 * input is refused with Error. read() starts from a package folder and so covers files, locales
 * and the size limit; parse() takes the manifest text and messages already loaded, which lets the
 * table tests do without files. Some invalid parts are skipped while others reject the whole
 * manifest, and the tables record which is which. ExtensionMessages is tested on its own at the
 * end, for locale fallback and placeholders.
 */
#include <gtest/gtest.h>

#include "base/Error.h"
#include "extensions/ExtensionManifest.h"
#include "support/ExtensionPackages.h"
#include "support/TempFolder.h"

namespace korvalin {
namespace {

using apptest::TempFolder;

TEST(ExtensionManifestTest, ReadsTheVersionThreeFixture) {
    TempFolder folder;
    testing::writePackage(folder.path(), testing::fixturePackage());
    // Prefers a locale other than the fixture's default, so that the name below has to come from
    // the fallback.
    auto manifest = ExtensionManifest::read(folder.path(), {"de_DE"});

    EXPECT_EQ(manifest.manifestVersion, 3);
    EXPECT_EQ(manifest.name, "Fixture Extension");  // from the default locale
    EXPECT_EQ(manifest.permissions, std::set<std::string>{"storage"});
    EXPECT_EQ(manifest.hostPermissions, std::set<std::string>{"http://127.0.0.1/*"});
    // An ASSERT, because the next lines dereference the optional; the same goes for action further
    // down.
    ASSERT_TRUE(manifest.background);
    EXPECT_EQ(manifest.background->kind, ExtensionManifest::Background::Kind::serviceWorker);
    EXPECT_EQ(manifest.background->serviceWorker, "bg.js");
    ASSERT_TRUE(manifest.action);
    EXPECT_EQ(manifest.action->popup, "popup.html");
    EXPECT_EQ(manifest.optionsPage, "options.html");
    EXPECT_EQ(manifest.commands.at("_execute_action").suggestedKey, "Ctrl+Shift+Y");
    ASSERT_EQ(manifest.contentScripts.size(), 1u);
    EXPECT_EQ(manifest.contentScripts[0].css, std::vector<std::string>{"content.css"});
    EXPECT_EQ(manifest.contentScripts[0].runAt, ExtensionManifest::ContentScript::RunAt::documentIdle);
    EXPECT_EQ(manifest.contentSecurityPolicy, ExtensionManifest::defaultContentSecurityPolicy);

    // The second argument is the origin of the page that asks. A leading slash in the path makes
    // no difference. A foreign origin or none at all is refused, and bg.js is refused even to the
    // origin that may load shared.txt.
    EXPECT_TRUE(manifest.isWebAccessible("shared.txt", "http://127.0.0.1:8000"));
    EXPECT_TRUE(manifest.isWebAccessible("/shared.txt", "http://127.0.0.1:8000"));
    EXPECT_FALSE(manifest.isWebAccessible("shared.txt", "http://example.com"));
    EXPECT_FALSE(manifest.isWebAccessible("shared.txt", std::nullopt));
    EXPECT_FALSE(manifest.isWebAccessible("bg.js", "http://127.0.0.1:8000"));
}

TEST(ExtensionManifestTest, ReadsTheVersionTwoForms) {
    TempFolder folder;
    testing::writePackage(folder.path(), testing::fixturePackage(2));
    auto manifest = ExtensionManifest::read(folder.path());

    EXPECT_EQ(manifest.name, "Fixture Extension Two");
    // Version 2 lists sites among the permissions.
    EXPECT_EQ(manifest.permissions, std::set<std::string>{"storage"});
    // The site pattern has moved out of permissions, so callers find sites in hostPermissions for
    // either manifest version.
    EXPECT_EQ(manifest.hostPermissions, std::set<std::string>{"http://127.0.0.1/*"});
    ASSERT_TRUE(manifest.background);
    EXPECT_EQ(manifest.background->kind, ExtensionManifest::Background::Kind::scripts);
    // The order of the list must be kept, since a later script may use what an earlier one
    // defines.
    EXPECT_EQ(manifest.background->scripts, (std::vector<std::string>{"lib.js", "bg.js"}));
    ASSERT_TRUE(manifest.action);
    EXPECT_EQ(manifest.action->title, "Fixture");
    // The older list form opens the file to every page.
    EXPECT_TRUE(manifest.isWebAccessible("shared.txt", std::nullopt));
}

TEST(ExtensionManifestTest, ParsesForms) {
    struct Case {
        const char* text;
        // Looks at just the part its row is about, so forms with little in common can share a
        // table.
        std::function<void(const ExtensionManifest&)> check;
    };
    // Empty messages are enough, as no row refers to a localized text.
    ExtensionMessages none;
    // Icon sizes must be plain positive decimal numbers: "16" and "32" are kept, while "16px",
    // "-5", "0", "016" and " 8" are skipped without rejecting the manifest. For commands, the
    // suggestion for linux wins over the default one.
    const Case cases[] = {
        {R"({"manifest_version": 3, "version": "1"})",
         [](const auto& m) { EXPECT_FALSE(m.name); }},
        {R"({"manifest_version": 2, "name": "A", "content_security_policy": "script-src 'self' 'unsafe-eval'"})",
         [](const auto& m) { EXPECT_EQ(m.contentSecurityPolicy, "script-src 'self' 'unsafe-eval'"); }},
        {R"({"manifest_version": 3, "content_security_policy": {"extension_pages": "script-src 'self'"}})",
         [](const auto& m) { EXPECT_EQ(m.contentSecurityPolicy, "script-src 'self'"); }},
        {R"({"manifest_version": 3, "background": {"service_worker": "w.js", "type": "module"}})",
         [](const auto& m) { EXPECT_TRUE(m.background->isModule); }},
        {R"({"manifest_version": 2, "background": {"page": "bg.html"}})",
         [](const auto& m) { EXPECT_EQ(m.background->page, "bg.html"); }},
        // A version 2 manifest has no service workers.
        {R"({"manifest_version": 2, "background": {"service_worker": "w.js"}})",
         [](const auto& m) { EXPECT_FALSE(m.background); }},
        {R"({"manifest_version": 2, "page_action": {"default_icon": {"16": "a.png", "32": "b.png", "x": "c.png",
             "16px": "d.png", "-5": "e.png", "0": "f.png", "016": "g.png", " 8": "h.png"}}})",
         [](const auto& m) { EXPECT_EQ(m.action->icons, (std::map<int, std::string>{{16, "a.png"}, {32, "b.png"}})); }},
        {R"({"manifest_version": 3, "icons": {"48": "i48.png", "128": "i128.png"}, "action": {}})",
         [](const auto& m) {
             EXPECT_EQ(m.icons, (std::map<int, std::string>{{48, "i48.png"}, {128, "i128.png"}}));
             // The extension's own icons are not copied into the action, so whoever shows the
             // action must cope with an empty map.
             EXPECT_TRUE(m.action->icons.empty());
         }},
        // Names and descriptions are shown: no control characters, no direction overrides, one line.
        {"{\"manifest_version\": 3, \"name\": \"Evil\\u0000\\u0007\\u202eName\\n\", "
         "\"description\": \"a\\tb\\r\\nc\\u0000\", \"action\": {\"default_title\": \"T\\u0000\"}}",
         [](const auto& m) {
             // The NUL, the bell and the direction override are removed, and the line break at the
             // end is trimmed. A name with nothing left counts as missing, as the row after this
             // one shows.
             EXPECT_EQ(m.name, "EvilName");
             // Tab, carriage return and line feed each become one space, so "\r\n" leaves two; the
             // NUL disappears.
             EXPECT_EQ(m.description, "a b  c");
             EXPECT_EQ(m.action->title, "T");
         }},
        {R"({"manifest_version": 3, "name": "\u0000\u0001 "})", [](const auto& m) { EXPECT_FALSE(m.name); }},
        // Directive names in any case and any white space; 'self', 'none', hashes and WebAssembly are local.
        {R"({"manifest_version": 3, "content_security_policy": {"extension_pages":
             "SCRIPT-SRC\t'self' 'wasm-unsafe-eval' 'sha256-abc='; Object-Src 'none'; style-src https://a.com"}})",
         [](const auto& m) { EXPECT_NE(m.contentSecurityPolicy.find("'sha256-abc='"), std::string::npos); }},
        {R"({"manifest_version": 3, "browser_action": {"default_title": "old"}})",
         [](const auto& m) { EXPECT_FALSE(m.action); }},
        {R"({"manifest_version": 3, "permissions": ["tabs", "<all_urls>"], "host_permissions": ["bad", "*://*/*"]})",
         [](const auto& m) {
             // In version 3, "<all_urls>" among the permissions is dropped and not moved to the
             // sites, unlike in version 2. "bad" is skipped without an error.
             EXPECT_EQ(m.permissions, std::set<std::string>{"tabs"});
             EXPECT_EQ(m.hostPermissions, std::set<std::string>{"*://*/*"});
         }},
        {R"({"manifest_version": 3, "commands": {"go": {"suggested_key": {"default": "Alt+G", "linux": "Ctrl+G"}}}})",
         [](const auto& m) { EXPECT_EQ(m.commands.at("go").suggestedKey, "Ctrl+G"); }},
        // Comments are allowed, as browsers allow them.
        {"{\"manifest_version\": 3, // note\n \"name\": \"C\"}", [](const auto& m) { EXPECT_EQ(m.name, "C"); }},
        {R"({"manifest_version": 3, "content_scripts": [{"matches": ["https://a.com/*"], "world": "MAIN",
             "run_at": "document_start", "all_frames": true}], "host_permissions": ["https://b.com/*"]})",
         [](const auto& m) {
             EXPECT_TRUE(m.contentScripts[0].mainWorld);
             EXPECT_TRUE(m.contentScripts[0].allFrames);
             // Joins the sites of content scripts with the host permissions, so both count as
             // requested.
             EXPECT_EQ(m.requestedPatterns(), (std::set<std::string>{"https://a.com/*", "https://b.com/*"}));
         }},
    };
    for (const auto& c : cases) {
        // The checks run inside lambdas whose failure lines do not tell the row; the trace adds
        // its text.
        SCOPED_TRACE(c.text);
        c.check(ExtensionManifest::parse(c.text, none));
    }
}

TEST(ExtensionManifestTest, RefusesWhatIsNoManifest) {
    ExtensionMessages none;
    // The root must be an object, and manifest_version the number 2 or 3: a missing one, 4 and the
    // string "3" are all refused.
    for (const char* text : {"", "[]", "{", R"({"name": "x"})", R"({"manifest_version": 4})",
                             R"({"manifest_version": "3"})"}) {
        EXPECT_THROW(ExtensionManifest::parse(text, none), Error) << text;
    }
    // Site patterns of our schemes that are no patterns, wherever they are declared.
    for (const char* text : {
             R"({"manifest_version": 3, "host_permissions": ["http://a:b:80/*"]})",
             R"({"manifest_version": 3, "optional_host_permissions": ["https://a b/*"]})",
             R"({"manifest_version": 2, "permissions": ["tabs", "http://a.com:-5/*"]})",
             R"({"manifest_version": 3, "content_scripts": [{"matches": ["http://a.com:0/*"], "js": ["c.js"]}]})",
             R"({"manifest_version": 3, "content_scripts": [{"matches": ["<all_urls>"], "exclude_matches": ["*://a%20b/*"]}]})",
         }) {
        // These throw where "bad" is merely skipped above, because they begin like real site
        // patterns. For exclude_matches, skipping would be harmful: the script would then run on
        // pages it meant to leave out.
        EXPECT_THROW(ExtensionManifest::parse(text, none), Error) << text;
    }
    // Version 3 pages may only run the package's own script.
    for (const char* policy : {"script-src 'self' https://cdn.example.com", "script-src 'self' 'unsafe-eval'",
                               "SCRIPT-SRC 'self' 'UNSAFE-EVAL'", "script-src 'self' 'unsafe-inline'",
                               "default-src *", "object-src 'self'; default-src https:",
                               "script-src 'self'; worker-src blob:", "script-src-elem 'self' http://a.com",
                               "script-src 'self' 'strict-dynamic'", "script-src 'self', script-src http://a.com"}) {
        // Building the text through the JSON library takes care of quoting the policy. The rows
        // cover each way to name script sources: script-src in any letter case, script-src-elem,
        // worker-src, and default-src where script-src is missing. After a comma a second policy
        // begins, and it is checked like the first.
        auto text = nlohmann::json{{"manifest_version", 3}, {"content_security_policy", {{"extension_pages", policy}}}};
        EXPECT_THROW(ExtensionManifest::parse(text.dump(), none), Error) << policy;
    }
    TempFolder empty;
    // A folder without manifest.json must end in the same Error as a broken manifest.
    EXPECT_THROW(ExtensionManifest::read(empty.path()), Error);
}

// Every start reads these files: a huge one must fail at once, not cost seconds and memory.
TEST(ExtensionManifestTest, RefusesManifestsAndMessagesLargerThanTheLimit) {
    // A valid manifest that breaks off inside the string value of "x", which padded() fills up and
    // closes.
    const std::string head = R"({"manifest_version": 3, "name": "Big", "version": "1", "default_locale": "en", "x": ")";
    // Returns exactly size bytes: the 2 taken off are the closing quote and brace. The size must
    // be at least head.size() + 2, or the unsigned subtraction wraps around to a huge count.
    auto padded = [&](std::size_t size) { return head + std::string(size - head.size() - 2, 'a') + "\"}"; };
    TempFolder folder;
    // The manifest declares "en" as its default locale, so its messages have to exist for the size
    // to be the one thing that decides.
    folder.write("_locales/en/messages.json", "{}");
    // The limit is inclusive: a file of exactly largestFile bytes is read, and one byte more is
    // refused.
    folder.write("manifest.json", padded(ExtensionManifest::largestFile));
    EXPECT_EQ(ExtensionManifest::read(folder.path()).name, "Big");
    folder.write("manifest.json", padded(ExtensionManifest::largestFile + 1));
    // EXPECT_THROW would not show the message, so the error is caught by hand. Without
    // ADD_FAILURE, a read that does not throw would pass unnoticed.
    try {
        ExtensionManifest::read(folder.path());
        ADD_FAILURE() << "a manifest over the limit was read";
    } catch (const Error& error) {
        // The text names the size, so changing largestFile means changing this message too.
        EXPECT_STREQ(error.what(), "The extension's manifest is larger than 4 MB.");
    }
    // Makes the manifest small again, so that the next error can only come from the messages.
    folder.write("manifest.json", padded(1000));
    // The JSON around the letters adds 7 + 2 characters, which puts the file 9 bytes over the
    // limit.
    folder.write("_locales/en/messages.json", "{\"x\": \"" + std::string(ExtensionManifest::largestFile, 'a') + "\"}");
    try {
        ExtensionManifest::read(folder.path());
        ADD_FAILURE() << "messages over the limit were read";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "The extension's messages in en are larger than 4 MB.");
    }
}

TEST(ExtensionMessagesTest, ResolvesNamesLocalesAndPlaceholders) {
    TempFolder folder;
    testing::writePackage(folder.path(), {
        {"_locales/en/messages.json", R"({"Title": {"message": "English"}, "only_en": {"message": "fallback"},
            "greeting": {"message": "Hi $who$ ($1) $$5", "placeholders": {"WHO": {"content": "$2"}}}})"},
        {"_locales/fr/messages.json", R"({"title": {"message": "Français"}})"},
    });
    // There is no fr_CA folder, so its language fr is used, ahead of the next preferred locale.
    // The second argument is the default locale, which fills in messages that French lacks.
    auto french = ExtensionMessages::load(folder.path(), "en", {"fr_CA", "en"});
    EXPECT_EQ(french.locale(), "fr");
    // Names match in any letter case, also between locales: the French "title" replaces the
    // English "Title".
    EXPECT_EQ(french.message("TITLE"), "Français");
    EXPECT_EQ(french.message("only_en"), "fallback");
    // A missing message gives empty text and no error.
    EXPECT_EQ(french.message("missing"), "");
    EXPECT_EQ(french.resolve("[__MSG_title__] __MSG_only_en__"), "[Français] fallback");
    // Without the closing underscores this is no reference, and the text stays as it was.
    EXPECT_EQ(french.resolve("__MSG_unclosed"), "__MSG_unclosed");
    // $who$ finds the placeholder "WHO", whose content "$2" becomes the second argument, "two"; $1
    // becomes "one". "$$" stands for a dollar sign, so "$$5" gives "$5" and not a fifth argument.
    EXPECT_EQ(french.message("greeting", {"one", "two"}), "Hi two (one) $5");
    // The table for scripts has named placeholders expanded already, but keeps $1, $2 and "$$" as
    // they are, since the arguments are not known until a script asks for the message.
    EXPECT_EQ(french.scriptTable()["greeting"], "Hi $2 ($1) $$5");

    // A locale name is never a path.
    auto escaped = ExtensionMessages::load(folder.path(), "../en", {"../fr"});
    EXPECT_EQ(escaped.message("title"), "");
}

}  // namespace
}  // namespace korvalin
