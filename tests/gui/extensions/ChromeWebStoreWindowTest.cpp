/*
 * Takes one extension through its life with the store: a link from the clipboard, a confirming
 * dialog, installation, a running worker, then an update. A local store server offers packages
 * that fixtureCRX builds from one fixture and signs with the same key, and a second server
 * supplies the page for the content script. The order of the steps matters, since each dialog is
 * answered before the next is awaited, and the update is compared with the extension installed
 * earlier.
 */
#include <adwaita.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "extensions/WebExtensions.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "support/CrxPackages.h"
#include "support/StoreServer.h"
#include "support/TempFolder.h"

namespace korvalin::guitest {
namespace {

using testing::CrxKey;
using testing::CrxPackage;

// The Fixture extension, named plainly, at `version`, as the store would sign it.
std::string fixtureCRX(const std::string& version) {
    testing::PackageFiles files = testing::fixturePackage(3);
    std::string& manifest = files["manifest.json"];
    // 17 and 5 are the lengths of the replaced texts with their quotes; matching the quotes too
    // leaves alone a longer value that merely contains 1.0. A text the manifest lacks makes
    // replace throw std::out_of_range.
    manifest.replace(manifest.find("\"__MSG_extName__\""), 17, "\"Fixture\"");
    manifest.replace(manifest.find("\"1.0\""), 5, "\"" + version + "\"");
    return CrxPackage{testing::zipBytes(files), {&CrxKey::rsa()}}.bytes();
}

// No dialog reads as an empty heading, so a wait can poll this before one is shown.
std::string heading(AdwMessageDialog* dialog) {
    return dialog ? adw_message_dialog_get_heading(dialog) : "";
}

class ChromeWebStoreWindowTest : public BrowserWindowTest {};

TEST_F(ChromeWebStoreWindowTest, APastedStoreLinkAddsTheExtensionWhoseWorkerAnswersAndTheUpdateRunUpdatesIt) {
    open();
    Browser& browser = *this->browser;
    const std::string id = CrxKey::rsa().id();
    testing::StoreServer store;
    store.offer(id, "1.0", "/fixture-1.0.crx", fixtureCRX("1.0"));
    LocalServer pages{std::map<std::string, Resource>{{"/", {"<!doctype html><title>Page</title><p>A page"}}}};
    apptest::TempFolder downloads;

    BrowserWindowController& window = makeRealWindow();
    window.extensions().useChromeWebStore(store.endpoints({"127.0.0.1"}), downloads.path());
    GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(window.window().gobj()));
    auto askForLink = [&] {
        g_action_group_activate_action(G_ACTION_GROUP(window.window().gobj()), "add-extension-from-chrome-web-store",
                                       nullptr);
        // A failed wait inside the lambda does not end the test, so callers check the returned
        // pointer before they answer the dialog.
        EXPECT_TRUE(runUntil([&] { return heading(window.extensionDialog()) == "Add from Chrome Web Store"; }));
        return window.extensionDialog();
    };

    // Other text stays out of the field; adding nothing fails with the store's reason.
    gdk_clipboard_set_text(clipboard, "no link here");
    AdwMessageDialog* ask = askForLink();
    ASSERT_NE(ask, nullptr);
    adw_message_dialog_response(ask, "0");
    ASSERT_TRUE(runUntil([&] { return heading(window.extensionDialog()) == "The Extension can't be added"; }));
    EXPECT_STREQ(adw_message_dialog_get_body(window.extensionDialog()),
                 "The Chrome Web Store has no Extension at that link.");
    adw_message_dialog_response(window.extensionDialog(), "0");

    // The field takes a store link from the clipboard.
    const std::string link = store.url("/detail/fixture/" + id);
    gdk_clipboard_set_text(clipboard, link.c_str());
    ask = askForLink();
    ASSERT_NE(ask, nullptr);
    GtkEditable* field = GTK_EDITABLE(adw_message_dialog_get_extra_child(ask));
    // The clipboard is read asynchronously, so the dialog can be up before its field holds the
    // link; answering at once could submit an empty field.
    ASSERT_TRUE(runUntil([&] { return gtk_editable_get_text(field) == link; }));
    adw_message_dialog_response(ask, "0");

    ASSERT_TRUE(runUntil([&] { return heading(window.extensionDialog()) == "Add \u201cFixture\u201d?"; },
                         std::chrono::seconds(60)));
    adw_message_dialog_response(window.extensionDialog(), "0");

    const UUID profile = browser.activeSpace().profileID;
    ASSERT_TRUE(runUntil([&] { return !browser.extensions(profile).empty(); }, std::chrono::seconds(60)));
    // A copy, so its id can still be compared after the update has changed the browser's list.
    const Extension added = browser.extensions(profile).front();
    EXPECT_EQ(added.chromeWebStoreID, id);
    const auto files = AppPaths::under(folder / "App").dataFolder / "Extensions" / added.id.string();
    EXPECT_TRUE(std::filesystem::exists(files / "korvalin-background.js"));
    EXPECT_TRUE(std::filesystem::is_empty(downloads.path()));

    // The adapted worker answers the content script of a page.
    const UUID tab = browser.openTab(*URL::parse(pages.url("/")));
    WebKitWebView* view = nullptr;
    ASSERT_TRUE(runUntil([&] {
        auto found = window.webContent().panes().find(tab);
        if (found != window.webContent().panes().end()) view = WEBKIT_WEB_VIEW(found->second->webView());
        return view != nullptr;
    }));
    std::string answer;
    // Each turn runs the script afresh: until the content script has stored the worker's answer,
    // the missing attribute reads as "undefined" and the wait goes on.
    EXPECT_TRUE(runUntil(
        [&] {
            auto result = startPageScript(view, "return String(document.documentElement.dataset.fixtureAnswer);");
            runUntil([&] { return result->done; });
            answer = result->text;
            return answer == "worker answers hello";
        },
        std::chrono::seconds(60)))
        << answer;

    // A higher version is installed by the update run without asking.
    store.offer(id, "1.1", "/fixture-1.1.crx", fixtureCRX("1.1"));
    bool updated = false;
    window.updateExtensionsFromChromeWebStore([&] { updated = true; });
    ASSERT_TRUE(runUntil([&] { return updated; }, std::chrono::seconds(60)));
    EXPECT_EQ(window.extensionDialog(), nullptr);
    // The path was built from the first installation's id, so reading 1.1 here shows that the
    // update replaced the files in place.
    std::ifstream manifest(files / "manifest.json");
    EXPECT_EQ(nlohmann::json::parse(manifest)["version"], "1.1");
    EXPECT_EQ(browser.extensions(profile).front().id, added.id);
    EXPECT_EQ(store.requests["/fixture-1.1.crx"], 1);
}

}  // namespace
}  // namespace korvalin::guitest
