/*
 * Checks how ChromeCompatibility changes an unpacked extension so that korvalin-chrome.js runs
 * ahead of the extension's own background code and pages. Two functions build text, one for the
 * worker entry and one for a page with the script tag; prepare brings the same changes to a folder
 * on disk and also edits the manifest and scripts. The tests write small packages into temporary
 * folders, call prepare once and read the files back. An unusable worker path gives the damaged
 * failure, whereas trouble with the package's files gives a FileError.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/FileError.h"
#include "extensions/ChromeCompatibility.h"
#include "extensions/ChromeWebStoreFailure.h"
#include "support/ExtensionPackages.h"
#include "support/TempFolder.h"

namespace korvalin {
namespace {

using apptest::TempFolder;
using Json = nlohmann::json;

// Defines the global that adapted scripts read in place of browser.storage.managed.
const std::string script = "globalThis.korvalinManagedStorage = {};\n";

// Reads in binary mode so bytes compare exactly. A file that cannot be opened gives an empty
// string, so tests for absence ask the file system instead.
std::string contents(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// True just for the damaged failure. Another store failure or no exception gives false, and an
// exception of a different type passes through and fails the test.
bool isDamaged(const std::function<void()>& work) {
    try {
        work();
    } catch (const ChromeWebStoreFailure& failure) {
        return failure == ChromeWebStoreFailure::damaged();
    }
    return false;
}

TEST(ChromeCompatibilityTest, WritesWorkerEntriesThatStayInsideThePackage) {
    // Classic workers load scripts with importScripts and module workers with import. Either way
    // the added script comes first, so it has run before the worker's own code.
    EXPECT_EQ(ChromeCompatibility::backgroundEntry("bg.js", false),
              "importScripts(\"/korvalin-chrome.js\", \"/bg.js\");\n");
    EXPECT_EQ(ChromeCompatibility::backgroundEntry("src/bg.js", true),
              "import \"/korvalin-chrome.js\";\nimport \"/src/bg.js\";\n");
    // A path that already starts with a slash does not get a second one.
    EXPECT_EQ(ChromeCompatibility::backgroundEntry("/abs.js", false),
              "importScripts(\"/korvalin-chrome.js\", \"/abs.js\");\n");
    // Quotes are escaped, so the whole path stays inside the string literal and cannot add
    // statements to the entry.
    EXPECT_EQ(ChromeCompatibility::backgroundEntry("a.js\"; alert(1); \"", true),
              "import \"/korvalin-chrome.js\";\nimport \"/a.js\\\"; alert(1); \\\"\";\n");
    // Two dots inside a file name are harmless; the refused paths below use them as a whole path
    // component.
    EXPECT_EQ(ChromeCompatibility::backgroundEntry("a..b.js", false),
              "importScripts(\"/korvalin-chrome.js\", \"/a..b.js\");\n");

    // These climb out of the package, name another origin or scheme, have empty components, use a
    // backslash, name no file, or are not valid UTF-8.
    for (const char* worker : {"../x.js", "a/../../x.js", "https://x/y.js", "javascript:alert(1)", "//x/y.js",
                               "a//b.js", "a\\b.js", "", "/", "\xff.js"})
        EXPECT_TRUE(isDamaged([&] { ChromeCompatibility::backgroundEntry(worker, false); })) << worker;
}

TEST(ChromeCompatibilityTest, PutsTheScriptTagAfterTheHeadTag) {
    const std::string tag = R"(<script src="/korvalin-chrome.js"></script>)";
    struct Case {
        const char* page;
        std::string expected;
    };
    // The tag goes after the closing bracket of the first match for the opening of a head tag, in
    // upper or lower case. The match looks at the beginning of the tag name, so header counts too.
    // With no match, or no closing bracket, the tag goes at the very start, even of an empty page.
    const Case cases[] = {
        {"<html><head><title>x</title></head></html>", "<html><head>" + tag + "<title>x</title></head></html>"},
        {"<HTML><HEAD lang=\"en\" data-x=1><p>", "<HTML><HEAD lang=\"en\" data-x=1>" + tag + "<p>"},
        {"<body><header>h</header><head>", "<body><header>" + tag + "h</header><head>"},
        {"<p>no head</p>", tag + "<p>no head</p>"},
        {"<head", tag + "<head"},
        {"", tag},
    };
    for (const auto& item : cases) EXPECT_EQ(ChromeCompatibility::withScriptTag(item.page), item.expected) << item.page;
}

TEST(ChromeCompatibilityTest, AdaptsAPackageInPlace) {
    TempFolder folder;
    auto package = folder / "p";
    // The odd files probe which ones get edited: extensions in mixed case, a script in a
    // subfolder, the .htm ending, and two files whose lone 0xE9 byte is not valid UTF-8.
    testing::writePackage(package, {
        {"manifest.json", R"({"manifest_version": 3, "name": "N", "version": "1",
                              "background": {"service_worker": "/bg.js", "type": "module"}})"},
        {"bg.js", "const a = browser.storage.managed; // browser.storage.managed\n"},
        {"lib/Deep.JS", "x = 'browser.storage.managed';"},
        {"untouched.js", "plain();"},
        {"popup.HTML", "<Head>\n<p>popup"},
        {"page.htm", "<head>"},
        {"latin1.html", "<head>\xe9"},
        {"latin1.js", "browser.storage.managed\xe9"},
        {"_metadata/verified_contents.json", "[]"},
    });
    ChromeCompatibility::prepare(package, script);

    EXPECT_EQ(contents(package / "korvalin-chrome.js"), script);
    EXPECT_EQ(contents(package / "korvalin-background.js"),
              "import \"/korvalin-chrome.js\";\nimport \"/bg.js\";\n");
    auto manifest = Json::parse(contents(package / "manifest.json"));
    // The type has to stay "module", because the new entry uses import statements, which a classic
    // worker cannot run.
    EXPECT_EQ(manifest["background"], (Json{{"service_worker", "korvalin-background.js"}, {"type", "module"}}));
    EXPECT_EQ(manifest["name"], "N");
    // The replacement works on plain text, so it also reaches comments and, in Deep.JS, string
    // literals.
    EXPECT_EQ(contents(package / "bg.js"),
              "const a = globalThis.korvalinManagedStorage; // globalThis.korvalinManagedStorage\n");
    EXPECT_EQ(contents(package / "lib/Deep.JS"), "x = 'globalThis.korvalinManagedStorage';");
    EXPECT_EQ(contents(package / "untouched.js"), "plain();");
    EXPECT_EQ(contents(package / "popup.HTML"), "<Head><script src=\"/korvalin-chrome.js\"></script>\n<p>popup");
    // Pages ending in .htm get no tag, and the files that are not UTF-8 stay byte for byte as they
    // were.
    EXPECT_EQ(contents(package / "page.htm"), "<head>");
    EXPECT_EQ(contents(package / "latin1.html"), "<head>\xe9");
    EXPECT_EQ(contents(package / "latin1.js"), "browser.storage.managed\xe9");
    EXPECT_FALSE(std::filesystem::exists(package / "_metadata"));
}

TEST(ChromeCompatibilityTest, RewritesTheBackgroundOfEachManifestForm) {
    struct Case {
        const char* what;
        std::string manifest;
        std::optional<Json> background;  // absent: the file stays byte for byte
        // Rows that leave this out expect that no korvalin-background.js is written.
        std::optional<std::string> entry{};
    };
    // Any type other than "module" seen here gives a classic entry. A scripts list needs no entry
    // file, as the added script simply goes to its front, but a list holding a non-string is kept
    // as it is.
    const Case cases[] = {
        {"classic worker", R"({"background": {"service_worker": "bg.js"}})",
         Json{{"service_worker", "korvalin-background.js"}},
         "importScripts(\"/korvalin-chrome.js\", \"/bg.js\");\n"},
        {"other type is classic", R"({"background": {"service_worker": "bg.js", "type": "classic"}})",
         Json{{"service_worker", "korvalin-background.js"}, {"type", "classic"}},
         "importScripts(\"/korvalin-chrome.js\", \"/bg.js\");\n"},
        {"scripts", R"({"background": {"scripts": ["a.js", "b.js"], "persistent": false}})",
         Json{{"scripts", {"korvalin-chrome.js", "a.js", "b.js"}}, {"persistent", false}}},
        {"scripts with a non-string", R"({"background": {"scripts": ["a.js", 1]}})",
         Json{{"scripts", {"a.js", 1}}}},
        {"page only", R"({"background": {"page": "bg.html"}})", Json{{"page", "bg.html"}}},
        {"no background", R"({"name": "x"})", std::nullopt},
        {"background not an object", R"({"background": 1})", std::nullopt},
        {"not an object", R"([1, 2])", std::nullopt},
    };
    for (const auto& item : cases) {
        TempFolder folder;
        testing::writePackage(folder.path(), {{"manifest.json", item.manifest}});
        ChromeCompatibility::prepare(folder.path(), script);
        auto text = contents(folder / "manifest.json");
        if (item.background) {
            EXPECT_EQ(Json::parse(text)["background"], *item.background) << item.what;
            // Whenever background is an object the manifest is written out anew, so its text
            // differs even if the parsed value, as for "page only", is the same.
            EXPECT_NE(text, item.manifest) << item.what;
        } else {
            EXPECT_EQ(text, item.manifest) << item.what;
        }
        EXPECT_EQ(std::filesystem::exists(folder / "korvalin-background.js"), item.entry.has_value()) << item.what;
        if (item.entry) {
            EXPECT_EQ(contents(folder / "korvalin-background.js"), *item.entry) << item.what;
        }
    }
}

TEST(ChromeCompatibilityTest, FailsOnPackagesItCannotAdapt) {
    struct Case {
        const char* what;
        testing::PackageFiles files;
    };
    // A package that already has a file named korvalin-chrome.js is refused, so its own file is
    // not silently replaced.
    const Case cases[] = {
        {"script already there", {{"manifest.json", "{}"}, {"korvalin-chrome.js", "mine"}}},
        {"no manifest", {{"a.js", ""}}},
        {"manifest not JSON", {{"manifest.json", "{"}}},
    };
    for (const auto& item : cases) {
        TempFolder folder;
        testing::writePackage(folder.path(), item.files);
        EXPECT_THROW(ChromeCompatibility::prepare(folder.path(), script), FileError) << item.what;
    }

    TempFolder folder;
    testing::writePackage(folder.path(), {{"manifest.json", R"({"background": {"service_worker": "../x.js"}})"}});
    // A bad worker path is reported as the damaged failure, not as a FileError, and it is found
    // before any entry file is written.
    EXPECT_TRUE(isDamaged([&] { ChromeCompatibility::prepare(folder.path(), script); }));
    EXPECT_FALSE(std::filesystem::exists(folder / "korvalin-background.js"));
}

}  // namespace
}  // namespace korvalin
