/*
 * Drives a web view against a real extension package to check which packaged files a web page may
 * load, and what a caller hears when background content fails to load. Each test writes its
 * package to disk, loads it with granted permissions, then pumps the main loop until a condition
 * holds or a timeout passes. Page results come back as strings from scripts run in the view, so
 * the page's markup records its state in data attributes that those scripts read.
 */
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include "base/AsciiCase.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/PngOfSize.h"
#include "gui/extensions/ExtensionEngineFixture.h"
#include "support/ExtensionPackages.h"

namespace korvalin::guitest {
namespace {

// An extension that shares files with every page and some only with another site, styles pages
// through a sheet that names its own files, and registers a content script from its worker.
testing::PackageFiles sharingPackage() {
    return {
        {"manifest.json", R"({"manifest_version": 3, "name": "Sharing", "version": "1",
            "permissions": ["scripting"], "host_permissions": ["http://127.0.0.1/*"],
            "background": {"service_worker": "bg.js"},
            "content_scripts": [{"matches": ["http://127.0.0.1/*"], "css": ["content.css"]}],
            "web_accessible_resources": [{"resources": ["shared/*"], "matches": ["<all_urls>"]},
                                         {"resources": ["elsewhere/*"], "matches": ["https://other.test/*"]}]})"},
        {"bg.js", R"(chrome.runtime.onInstalled.addListener(async ({reason}) => {
            if (reason !== chrome.runtime.OnInstalledReason.INSTALL) return;
            await chrome.scripting.registerContentScripts([
                {id: "mark", matches: ["http://127.0.0.1/*"], js: ["mark.js"], runAt: "document_end"}]);
        });)"},
        {"mark.js", "document.documentElement.dataset.mark = 'registered';\n"},
        {"content.css", "html::after { content: \"__MSG_@@extension_id__\"; }\n"},
        {"shared/dot.png", pngOfSize(2)},
        {"shared/style.css", "#styled { width: 123px; }\n"},
        {"shared/code.js", "document.documentElement.dataset.shared = 'ran';\n"},
        {"elsewhere/dot.png", pngOfSize(2)},
        {"private.png", pngOfSize(2)},
    };
}

class ExtensionSharedFilesTest : public ::testing::Test, protected ExtensionEngineFixture {
protected:
    void SetUp() override {
        makeEngine();
        showPage(true);
    }
    void TearDown() override { endEngine(); }
    // The permissions are granted here whatever the manifest asks for, so both tests get the same
    // grants. The package lands in a fixed subfolder.
    std::shared_ptr<engine::Context> load(const testing::PackageFiles& files) {
        testing::writePackage(folder / "package", files);
        return loadGranted(folder / "package", id,
                           {Extension::Permission::named("scripting"), Extension::Permission::sites("http://127.0.0.1/*")});
    }
    std::string run(const std::string& body) { return scriptText(view, body, std::chrono::seconds(40)); }
};

TEST_F(ExtensionSharedFilesTest, PagesLoadSharedFilesAsImagesStyleSheetsAndScriptsUnderEitherScheme) {
    load(sharingPackage());
    // Lowercased because it serves as a URL host, and the last check of this test expects the same
    // lowercase form in the style sheet's text.
    const std::string host = asciiLowercase(id.string());
    const std::string own = "webkit-extension://" + host + "/";
    const std::string written = "chrome-extension://" + host + "/";
    // The inline handlers leave data-state unset while an image is pending, which lets the test
    // tell a refusal from a load still under way.
    auto image = [](const std::string& name, const std::string& url) {
        return "<img id=\"" + name + "\" src=\"" + url + "\" onload=\"this.dataset.state='loaded'\" "
               "onerror=\"this.dataset.state='refused'\">";
    };
    LocalServer server{std::map<std::string, Resource>{
        {"/", {"<!doctype html><title>Shared</title><link rel=\"stylesheet\" href=\"" + own + "shared/style.css\">"
               "<div id=\"styled\"></div><script src=\"" + own + "shared/code.js\"></script>" +
               image("shared", own + "shared/dot.png") + image("written", written + "shared/dot.png") +
               image("elsewhere", own + "elsewhere/dot.png") + image("private", own + "private.png")}},
    }};
    // The worker registers its script on install; pages loaded after that run it.
    ASSERT_TRUE(runUntil([&] {
        // A page loaded before the registration would never gain the mark, so each attempt loads
        // afresh. The inner wait's result is ignored: a slow load just counts as a failed try.
        webkit_web_view_load_uri(view, server.url("/").c_str());
        runUntil([&] { return pageHasLoaded(view); }, std::chrono::seconds(20));
        return run("return document.documentElement.dataset.mark || '';") == "registered";
    }, std::chrono::seconds(60)));

    ASSERT_TRUE(runUntil([&] {
        return run("return [...document.images].every((i) => i.dataset.state) ? 'all' : '';") == "all";
    }, std::chrono::seconds(20)));
    // The entries follow document order. A loaded image reports the width 2 given to pngOfSize, a
    // refused one 0.
    EXPECT_EQ(run("return [...document.images].map((i) => i.id + ' ' + i.dataset.state + ' ' + i.naturalWidth).join();"),
              "shared loaded 2,written loaded 2,elsewhere refused 0,private refused 0");
    EXPECT_EQ(run("return getComputedStyle(document.getElementById('styled')).width;"), "123px");
    EXPECT_EQ(run("return document.documentElement.dataset.shared || 'not run';"), "ran");
    // The content style sheet names the extension by the ID its scripts know.
    EXPECT_EQ(run("return getComputedStyle(document.documentElement, '::after').content;"), "\"" + host + "\"");
}

TEST_F(ExtensionSharedFilesTest, ABackgroundPageThatCannotLoadReportsItsFailure) {
    load({{"manifest.json", R"({"manifest_version": 2, "name": "Broken", "version": "1",
                               "background": {"page": "missing.html"}, "browser_action": {}})"}});
    auto context = engine->contexts().front();
    // The outer optional says whether the callback ran, the inner one holds its error. A
    // successful load would set the outer and leave the inner empty.
    std::optional<std::optional<std::string>> reported;
    context->loadBackgroundContent([&](const std::optional<std::string>& error) { reported = error; });
    ASSERT_TRUE(runUntil([&] { return reported.has_value(); }, std::chrono::seconds(40)));
    ASSERT_TRUE(reported->has_value());
    EXPECT_NE(reported->value().find("missing.html"), std::string::npos) << reported->value();
    // Later callers hear it at once.
    reported.reset();
    // Without the reset above, the first error would satisfy the check below. Nothing pumps the
    // main loop here, so the callback must run before this call returns.
    context->loadBackgroundContent([&](const std::optional<std::string>& error) { reported = error; });
    EXPECT_TRUE(reported && reported->has_value());
}

}  // namespace
}  // namespace korvalin::guitest
