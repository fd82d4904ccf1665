/*
 * Runs extensions in browser windows driven by the main loop, over pages from a local server, and
 * judges them by script run in the web views and by files left on disk. Tests that install
 * straight into the store write the package under the new id before making the window that runs
 * it; the loading test goes through the window's own action, picker and dialogs. Page loads,
 * workers and removal finish later, so nearly every check polls with runUntil. The browser store,
 * the folder and the local server are shared through the fixture.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "app/extensions/native/EchoSocketServer.h"
#include "extensions/NativeMessaging.h"
#include "extensions/WebExtensions.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "storage/ExtensionStorageDatabase.h"
#include "support/ExtensionPackages.h"
#include "window/ExtensionSourcePicker.h"

#include <adwaita.h>

namespace korvalin::guitest {
namespace {

// String() turns a missing attribute into the text "undefined", so an unmarked page gives that and
// a marked one gives "yes". A page that has not loaded yet also reads as unmarked, so a test for
// absence has to wait for the load first.
std::string mark(WebKitWebView* view) {
    return pageResult(view, "return String(document.documentElement.dataset.fixtureMarked);");
}

// Answers "Load Extension…" with a path the test chose.
class AnsweringPicker : public ExtensionSourcePicker {
public:
    // Keeps a reference, so a test can assign a new path before the next load without setting
    // another picker. The path has to be alive whenever pick() runs.
    explicit AnsweringPicker(std::filesystem::path& answer) : answer_(answer) {}
    void pick(Gtk::Window&, Done done) override { done(answer_); }

private:
    std::filesystem::path& answer_;
};

class ExtensionManagerWindowTest : public BrowserWindowTest {
protected:
    // The sheet or alert the window shows, once it is there.
    AdwMessageDialog* dialogOf(BrowserWindowController& window) {
        // A timeout is not reported here: the caller gets null and has to assert on it before
        // using the dialog.
        runUntil([&] { return window.extensionDialog() != nullptr; });
        return window.extensionDialog();
    }
    // Joins heading and body with "|" so that one comparison covers both.
    static std::string dialogText(AdwMessageDialog* dialog) {
        return std::string(adw_message_dialog_get_heading(dialog)) + "|" + adw_message_dialog_get_body(dialog);
    }

    // Looks the tab up again on each turn, because its pane appears only once the window shows the
    // tab. Gives null if that never happens in time.
    WebKitWebView* viewOf(BrowserWindowController& window, const UUID& tab) {
        WebKitWebView* view = nullptr;
        runUntil([&] {
            auto found = window.webContent().panes().find(tab);
            if (found != window.webContent().panes().end()) view = WEBKIT_WEB_VIEW(found->second->webView());
            return view != nullptr;
        });
        return view;
    }

    LocalServer server{std::map<std::string, Resource>{{"/", {"<!doctype html><title>Page</title><p>A page</p>"}}}};
};

TEST_F(ExtensionManagerWindowTest, TheMainWindowRunsAProfilesExtensionInItsTabsOnlyUntilItIsRemoved) {
    open();
    const URL page = *URL::parse(server.url("/"));
    // A tab opens in the active space and so belongs to that space's profile, which is why the
    // spaces are switched around each openTab. A is active again at the end, so the window starts
    // on tabA.
    const UUID profileA = browser->activeSpace().profileID;
    const UUID spaceA = browser->activeSpace().id;
    const UUID profileB = *browser->createProfile("B");
    const UUID spaceB = browser->createSpace("B", std::nullopt, SpaceColor::green, profileB);
    browser->switchToSpace(spaceB);
    const UUID tabB = browser->openTab(page);
    browser->switchToSpace(spaceA);
    const UUID tabA = browser->openTab(page);
    // Installing only records the extension and yields its id. The id names the folder the package
    // is written to, so the files can come only after this call, and they must be there before the
    // window is made.
    const UUID id = *browser->installExtension(
        "Fixture Extension", profileA,
        {Extension::Permission::named("storage"), Extension::Permission::sites("http://127.0.0.1/*")}, std::nullopt);
    const AppPaths paths = AppPaths::under(folder / "App");
    const auto files = paths.dataFolder / "Extensions" / id.string();
    testing::writePackage(files, testing::fixturePackage(3));

    auto& window = makeRealWindow();
    WebKitWebView* viewA = viewOf(window, tabA);
    ASSERT_NE(viewA, nullptr);
    ASSERT_TRUE(runUntil([&] { return mark(viewA) == "yes"; }, std::chrono::seconds(40)))
        << "the content script did not run in Profile A's tab";
    EXPECT_TRUE(runUntil(
        [&] {
            return pageResult(viewA, "return String(document.documentElement.dataset.fixtureAnswer);") ==
                   "worker answers hello";
        },
        std::chrono::seconds(40)));

    // The options page, opened as a tab of A, runs inside the extension and reads what its worker stored.
    auto context = window.extensions().context(id);
    ASSERT_TRUE(context);
    // Space A is still the active one, so this tab gets profile A, where the extension runs.
    const UUID optionsTab = browser->openTab(*URL::parse(context->baseURL() + "options.html"));
    WebKitWebView* options = viewOf(window, optionsTab);
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(runUntil([&] { return pageIsComplete(options); }, std::chrono::seconds(40)));
    std::string stored;
    EXPECT_TRUE(runUntil(
        [&] {
            // The worker may not have stored its value yet; the script then gives "undefined" and
            // is tried again. The last value is kept outside the lambda for the failure message.
            stored = pageResult(options, "return String((await chrome.storage.local.get('installReason')).installReason);");
            return stored == "install";
        },
        std::chrono::seconds(40)))
        << stored;

    // Profile B's tab has no extension.
    browser->switchToSpace(spaceB);
    WebKitWebView* viewB = viewOf(window, tabB);
    ASSERT_NE(viewB, nullptr);
    // Waiting for the whole page gives a content script its chance to run, so "undefined" below
    // means it was kept out and not merely late.
    ASSERT_TRUE(runUntil([&] { return pageIsComplete(viewB); }, std::chrono::seconds(40)));
    EXPECT_EQ(mark(viewB), "undefined");

    // Nor has a Private Window's tab.
    auto privateStore = Browser::forPrivateWindow(clock(), Logger());
    const UUID privateTab = privateStore->openTab(page);
    auto privateWindow =
        std::make_unique<BrowserWindowController>(*privateStore, *downloadManager, paths, Logger());
    privateWindow->show();
    WebKitWebView* privateView = viewOf(*privateWindow, privateTab);
    ASSERT_NE(privateView, nullptr);
    ASSERT_TRUE(runUntil([&] { return pageIsComplete(privateView); }, std::chrono::seconds(40)));
    EXPECT_EQ(mark(privateView), "undefined");
    // The private window was given the same paths, while its own store never had this extension
    // installed. Opening it must not clear away the files that profile A uses.
    EXPECT_TRUE(std::filesystem::exists(files));
    // The window was built on the private store, so it is destroyed before the store.
    privateWindow.reset();
    privateStore.reset();

    auto storage = ExtensionStorageDatabase::open(std::nullopt, paths.dataFolder);
    // Shows that there are stored values to delete; without this the check after the removal could
    // pass with nothing ever stored.
    ASSERT_TRUE(storage.uniqueIDs().count(id.string()));

    // After removal a reload of A's tab is no longer marked, and the files and stored values are gone.
    bool removed = false;
    // Removal reports back through the callback, and files and values are checked only after that.
    // The flag is captured by reference and has to outlive the call.
    window.extensions().removeExtension(id, [&] { removed = true; });
    ASSERT_TRUE(runUntil([&] { return removed; }, std::chrono::seconds(40)));
    EXPECT_EQ(window.extensions().context(id), nullptr);
    EXPECT_FALSE(std::filesystem::exists(files));
    EXPECT_FALSE(storage.uniqueIDs().count(id.string()));

    browser->switchToSpace(spaceA);
    browser->showTab(tabA);
    viewA = viewOf(window, tabA);
    ASSERT_NE(viewA, nullptr);
    // A reload starts after the call returns, while the old document still counts as complete.
    // This property dies with the old document, so reading "undefined" proves a new one is there;
    // otherwise mark() could still read the old "yes".
    pageResult(viewA, "window.beforeReload = true; return 1;");
    webkit_web_view_reload(viewA);
    ASSERT_TRUE(runUntil(
        [&] { return pageResult(viewA, "return String(window.beforeReload);") == "undefined" && pageIsComplete(viewA); },
        std::chrono::seconds(40)));
    EXPECT_EQ(mark(viewA), "undefined");
}

TEST_F(ExtensionManagerWindowTest, AStoreExtensionWithThePermissionReachesHostsAndTheRelayAndNoneWithout) {
    // Writing to a pipe or socket whose other end has gone would by default kill the whole test
    // process. Ignored, the write fails with an error instead. The setting holds for the rest of
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    open();
    const std::string storeID = "abcdefghijklmnopabcdefghijklmnop";
    std::filesystem::create_directories(folder / "hosts");
    // The manifest is named after the host, and its allowed origin is built from the same store id
    // the extension is installed with below. The temporary stream closes at the end of the
    // statement, so the file is complete before anything looks for it.
    std::ofstream(folder / "hosts" / "io.korvalin.echo.json")
        << nlohmann::json{{"name", "io.korvalin.echo"},
                                {"path", KORVALIN_ECHO_HOST},
                                {"type", "stdio"},
                                {"allowed_origins", {NativeMessaging::origin(storeID)}}}
               .dump();
    apptest::EchoSocketServer sockets;
    // The socket's address is known only once its server exists, so this page is added now and
    // carries the address in an attribute.
    server.set("/native", {"<!doctype html><html data-socket=\"" + sockets.url() + "\"><title>Native</title><p>A page"});
    const UUID profile = browser->activeSpace().profileID;
    const UUID id = *browser->installExtension(
        "Native", profile,
        {Extension::Permission::named("nativeMessaging"), Extension::Permission::sites("http://127.0.0.1/*")}, storeID);
    const AppPaths paths = AppPaths::under(folder / "App");
    testing::writePackage(paths.dataFolder / "Extensions" / id.string(), testing::nativePackage(3));

    auto& window = makeRealWindow();
    // Set before the tab opens, so that the page's first attempt to connect already finds the
    // test's host folder.
    window.extensions().nativePorts().setHostFolders({folder / "hosts"});
    const UUID tab = browser->openTab(*URL::parse(server.url("/native")));
    WebKitWebView* view = viewOf(window, tab);
    ASSERT_NE(view, nullptr);
    // Waits for the attribute and then reads it once more; after a timeout it gives "undefined",
    // which the comparison shows as the failure.
    auto answer = [&](const std::string& key) {
        const std::string script = "return String(document.documentElement.dataset." + key + ");";
        runUntil([&] { return pageResult(view, script) != "undefined"; }, std::chrono::seconds(40));
        return pageResult(view, script);
    };
    // The expected text holds the host's argument list, which is the calling extension's origin,
    // followed by the message sent back unchanged.
    EXPECT_EQ(answer("echo"), "[[\"chrome-extension://" + storeID + "/\"],{\"hello\":\"host\"}]");
    EXPECT_EQ(answer("relay"), "ping");
    EXPECT_TRUE(runUntil([&] { return window.extensions().nativePorts().count() == 0; }));

    // Without the permission both fail before any host or socket is started.
    browser->refusePermissions({Extension::Permission::named("nativeMessaging")}, id);
    // The refusal changes the store's record; run() is handed that record read afresh, so the
    // engine takes up the smaller set of permissions.
    window.extensions().run(*browser->extension(id), *browser->profile(profile), true);
    pageResult(view, "window.beforeReload = true; return 1;");
    webkit_web_view_reload(view);
    ASSERT_TRUE(runUntil(
        [&] { return pageResult(view, "return String(window.beforeReload);") == "undefined" && pageIsComplete(view); },
        std::chrono::seconds(40)));
    const std::string missing = std::string("disconnected: ") + NativeMessaging::missingHostError;
    EXPECT_EQ(answer("echo"), missing);
    EXPECT_EQ(answer("relay"), missing);
    // Read once without waiting: the count was 0 before the reload, and a refused connection must
    // not add a port even for a while.
    EXPECT_EQ(window.extensions().nativePorts().count(), 0u);
}

TEST_F(ExtensionManagerWindowTest, LoadExtensionAsksAddsUpdatesAndRefusesDamagedPackages) {
    open();
    const UUID profile = browser->activeSpace().profileID;
    const AppPaths paths = AppPaths::under(folder / "App");
    const auto picked = folder / "picked";
    testing::writePackage(picked / "fixture", testing::fixturePackage(3));
    auto& window = makeRealWindow();
    std::filesystem::path answer = picked / "fixture";
    window.setExtensionSourcePicker(std::make_unique<AnsweringPicker>(answer));

    gtk_widget_activate_action(GTK_WIDGET(window.window().gobj()), "win.load-extension", nullptr);
    AdwMessageDialog* sheet = dialogOf(window);
    ASSERT_NE(sheet, nullptr);
    // The package asks for "storage" too, but the sheet lists only the access to the site.
    EXPECT_EQ(dialogText(sheet), "Add \u201cFixture Extension\u201d?|It can:\n\u2022 Read and change your data on 127.0.0.1");
    // Responses are named by number: "0" accepts in these sheets and "1" cancels.
    adw_message_dialog_response(sheet, "0");
    // The size is tested first because front() on an empty list is undefined. Waiting for the
    // context as well means the extension is running, not just recorded.
    ASSERT_TRUE(runUntil([&] { return browser->extensions(profile).size() == 1 && window.extensions().context(browser->extensions(profile).front().id); }));
    const UUID id = browser->extensions(profile).front().id;
    EXPECT_TRUE(std::filesystem::exists(paths.dataFolder / "Extensions" / id.string() / "manifest.json"));

    const UUID tab = browser->openTab(*URL::parse(server.url("/")));
    WebKitWebView* view = viewOf(window, tab);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(runUntil([&] { return mark(view) == "yes"; }, std::chrono::seconds(40)));

    // A version that also asks for "tabs" is an update that asks; "Cancel" keeps the old one.
    auto files = testing::fixturePackage(3);
    // The 9 is the length of "storage" with its quotes, so the list becomes "storage", "tabs". If
    // the text were absent, find() would give npos and replace() would throw.
    files["manifest.json"].replace(files["manifest.json"].find("\"storage\""), 9, "\"storage\", \"tabs\"");
    testing::writePackage(picked / "newer", files);
    answer = picked / "newer";
    // Kept to compare afterwards: the same context means that cancelling neither stopped nor
    // restarted the running version.
    auto running = window.extensions().context(id);
    gtk_widget_activate_action(GTK_WIDGET(window.window().gobj()), "win.load-extension", nullptr);
    sheet = dialogOf(window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(dialogText(sheet),
              "Update \u201cFixture Extension\u201d?|The new version can also:\n\u2022 Read your browsing history");
    adw_message_dialog_response(sheet, "1");
    ASSERT_TRUE(runUntil([&] { return window.extensionDialog() == nullptr; }));
    EXPECT_EQ(window.extensions().context(id), running);
    EXPECT_EQ(browser->extensions(profile).size(), 1u);

    // A zip that reaches outside its folder is refused, and nothing lands outside.
    answer = picked / "evil.zip";
    // The manifest is a usable one, so the entry "../evil" is what sets this package apart.
    // Unpacked naively it would land one level above the target folder.
    testing::writeZip(answer, testing::PackageFiles{{"manifest.json", files["manifest.json"]}, {"../evil", "x"}});
    gtk_widget_activate_action(GTK_WIDGET(window.window().gobj()), "win.load-extension", nullptr);
    AdwMessageDialog* alert = dialogOf(window);
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(dialogText(alert).starts_with("The Extension can't be loaded|")) << dialogText(alert);
    EXPECT_FALSE(std::filesystem::exists(picked / "evil"));
    EXPECT_FALSE(std::filesystem::exists(folder / "evil"));
    EXPECT_EQ(browser->extensions(profile).size(), 1u);
    adw_message_dialog_response(alert, "0");
}

}  // namespace
}  // namespace korvalin::guitest
