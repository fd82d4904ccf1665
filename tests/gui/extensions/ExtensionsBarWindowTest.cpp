/*
 * Drives the extensions bar, its menu and the extension popups in a real window, with extension
 * packages written to disk and pages from a local server. Each test opens the browser, installs an
 * extension and writes its package, and only then makes the window and looks up the bar in the
 * sidebar. From there it polls the main loop until WebExtensions reports the context, appearance,
 * popup or menu items it needs, since extensions, pages and widgets move on only while that loop
 * runs. What a worker did is read back from the popup's page, the badge or the appearance's label.
 */
#include <gtest/gtest.h>

#include <adwaita.h>

#include "extensions/WebExtensions.h"
#include "extensionviews/ExtensionsBar.h"
#include "extensionviews/ExtensionsMenu.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/KeyPresses.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/WidgetSearch.h"
#include "sidebar/SidebarView.h"
#include "support/ExtensionPackages.h"

namespace korvalin::guitest {
namespace {

// Adds to the browser window fixture a local server and two helpers. installFixture() is meant to
// run before makeRealWindow(), and shownIcon() after it, as it needs the bar and the extensions of
// that window.
class ExtensionsBarWindowTest : public BrowserWindowTest {
protected:
    // The fixture extension, allowed on the local server, into the active Space's Profile.
    UUID installFixture() {
        // The installation comes before the files because the ID it returns names the package's
        // folder. The site pattern covers the address the local server is reached at.
        const UUID id = *browser->installExtension(
            "Fixture Extension", browser->activeSpace().profileID,
            {Extension::Permission::named("storage"), Extension::Permission::sites("http://127.0.0.1/*")}, std::nullopt);
        testing::writePackage(AppPaths::under(folder / "App").dataFolder / "Extensions" / id.string(),
                              testing::fixturePackage(3));
        return id;
    }
    // The extension's icon in the bar once it shows the extension's appearance, or null.
    static Gtk::Button* shownIcon(ExtensionsBar& bar, WebExtensions& extensions, const UUID& id) {
        // The icon is looked up afresh on each poll, so the pointer handed back is the one from
        // the last look and not one the bar may have replaced meanwhile.
        Gtk::Button* icon = nullptr;
        runUntil([&] { return (icon = bar.iconButton(id)) && extensions.appearance(id); }, std::chrono::seconds(40));
        // The result of the wait is not used: after a timeout this line decides. An icon without
        // an appearance gives null too, so callers need to test only the pointer.
        return extensions.appearance(id) ? icon : nullptr;
    }
    // The map goes from request path to resource, and "/" is the one path given; tests build the
    // full address with server.url("/").
    LocalServer server{std::map<std::string, Resource>{{"/", {"<!doctype html><title>Page</title><p>A page</p>"}}}};
};

// Follows one popup through its ways of opening and closing: icon, shortcut and change of tab. Two
// tabs are opened up front so that there is another one to switch to later. The removal comes last
// because it takes away the extension the earlier steps use.
TEST_F(ExtensionsBarWindowTest, TheIconOpensAndClosesThePopupWhichTalksToTheWorker) {
    open();
    const URL page = *URL::parse(server.url("/"));
    const UUID first = browser->openTab(page);
    const UUID second = browser->openTab(page);
    const UUID id = installFixture();
    auto& window = makeRealWindow();
    WebExtensions& extensions = window.extensions();
    auto* bar = findWidget<ExtensionsBar>(window.sidebar());
    ASSERT_NE(bar, nullptr);
    Gtk::Button* icon = shownIcon(*bar, extensions, id);
    ASSERT_NE(icon, nullptr);
    // "Fixture" differs from "Fixture Extension", the name given at installation and shown by the
    // removal dialog further down, so a mix-up of the two texts would fail here or there.
    EXPECT_EQ(std::string(icon->get_tooltip_text()), "Fixture");

    // A click shows the popup in a popover below the icon; the page hears from the worker.
    icon->activate();
    // Asserted rather than expected, as the next line reads the optional.
    ASSERT_TRUE(runUntil([&] { return extensions.popup().has_value(); }, std::chrono::seconds(40)));
    // Borrowed from the popup's state. It is used only up to the second click, which closes the
    // popup; after that the test asks extensions.popup() again.
    WebKitWebView* popup = extensions.popup()->webView.get();
    // The search climbs from the web view to the nearest popover, so containers in between may
    // change without breaking the test.
    auto* popover = gtk_widget_get_ancestor(GTK_WIDGET(popup), GTK_TYPE_POPOVER);
    ASSERT_NE(popover, nullptr);
    // A popover points at its parent widget, so this shows that it hangs on the icon and not on
    // some other part of the bar.
    EXPECT_EQ(gtk_widget_get_parent(popover), GTK_WIDGET(icon->gobj()));
    EXPECT_TRUE(runUntil([&] { return gtk_widget_get_mapped(popover); }));
    // Its button asks the worker, whose answer shows in the popup.
    EXPECT_TRUE(runUntil(
        [&] { return !pageResult(popup, "return document.getElementById('ask') ? 'ready' : '';").empty(); },
        std::chrono::seconds(40)));
    // The script returns as soon as the click is made. The worker's reply arrives later as a
    // message, which is why the answer is polled for separately.
    pageResult(popup, "document.getElementById('ask').click(); return 'clicked';");
    EXPECT_TRUE(runUntil(
        [&] { return pageResult(popup, "return document.getElementById('answer').textContent;") == "worker answers popup"; },
        std::chrono::seconds(40)));
    // Measured: no longer the opening size.
    EXPECT_TRUE(runUntil([&] { return extensions.popup() && extensions.popup()->width != 25; }, std::chrono::seconds(10)));

    // The badge the worker set shows on the icon.
    EXPECT_TRUE(runUntil([&] { return bar->badgeText(id) == "1"; }, std::chrono::seconds(20)));

    // A second click closes it.
    icon->activate();
    // An empty popup() is what counts as closed here, whatever the popover's widget is still
    // doing.
    EXPECT_TRUE(runUntil([&] { return !extensions.popup(); }));

    // The command opens it again, once the guard after closing has passed.
    const auto guardEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    // Waits by running the main loop instead of sleeping, so that timers and events belonging to
    // the closing are handled in the meantime.
    runUntil([&] { return std::chrono::steady_clock::now() > guardEnd; });
    ASSERT_TRUE(pressKey(GTK_WINDOW(window.window().gobj()), GDK_KEY_Y, true, true));
    // The popup has to be open again before the tab changes, or the check after it would pass
    // without anything having closed.
    EXPECT_TRUE(runUntil([&] { return extensions.popup().has_value(); }, std::chrono::seconds(20)));

    // Focusing another tab closes it.
    browser->showTab(first);
    EXPECT_TRUE(runUntil([&] { return !extensions.popup(); }));
    (void)second;

    // "Remove…", then "Remove", takes the icon away.
    bar->menuButton().popup();
    ExtensionsMenu* menu = nullptr;
    // The menu is null until the popover has built it, so the predicate stores it as soon as it
    // appears.
    ASSERT_TRUE(runUntil([&] { return (menu = bar->menu()) != nullptr; }));
    Gtk::Button* removal = buttonShowing(*menu, "Remove…");
    ASSERT_NE(removal, nullptr);
    // Its "…" menu is not open, so the entry is clicked directly.
    g_signal_emit_by_name(removal->gobj(), "clicked");
    AdwMessageDialog* dialog = nullptr;
    // The dialog is a toplevel of its own and not a child of the menu, so it is looked for among
    // the shown windows by its type.
    ASSERT_TRUE(runUntil([&] {
        const std::vector<GtkWindow*> shown = shownToplevels(ADW_TYPE_MESSAGE_DIALOG);
        if (!shown.empty()) dialog = ADW_MESSAGE_DIALOG(shown.front());
        return dialog != nullptr;
    }));
    EXPECT_STREQ(adw_message_dialog_get_heading(dialog), "Remove “Fixture Extension”?");
    EXPECT_STREQ(adw_message_dialog_get_body(dialog), "Its settings and data are deleted.");
    // Answers by response ID instead of by a click on a button. "0" is the answer that confirms,
    // as the two checks after it show.
    adw_message_dialog_response(dialog, "0");
    // Both sides are checked: the bar drops the icon, which may take a while, and the browser no
    // longer knows the extension.
    EXPECT_TRUE(runUntil([&] { return bar->shownIDs().empty(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(browser->extension(id));
}

// A popover has a surface of its own, so keys typed in the popup arrive there and not at the
// window. The key is therefore sent to the popover, unlike in the test above, which sends it to
// the window.
TEST_F(ExtensionsBarWindowTest, ShortcutsWorkWhileThePopupHasTheFocus) {
    open();
    browser->openTab(*URL::parse(server.url("/")));
    const UUID id = installFixture();
    auto& window = makeRealWindow();
    WebExtensions& extensions = window.extensions();
    auto* bar = findWidget<ExtensionsBar>(window.sidebar());
    ASSERT_NE(bar, nullptr);
    Gtk::Button* icon = shownIcon(*bar, extensions, id);
    ASSERT_NE(icon, nullptr);
    icon->activate();
    ASSERT_TRUE(runUntil([&] { return extensions.popup().has_value(); }, std::chrono::seconds(40)));
    WebKitWebView* popup = extensions.popup()->webView.get();
    auto* popover = gtk_widget_get_ancestor(GTK_WIDGET(popup), GTK_TYPE_POPOVER);
    ASSERT_NE(popover, nullptr);
    // Both halves are needed before the focus is moved: the popover must be on screen, and the
    // page must have loaded as far as its "ask" button.
    ASSERT_TRUE(runUntil([&] {
        return gtk_widget_get_mapped(popover) && !pageResult(popup, "return document.getElementById('ask') ? 'ready' : '';").empty();
    }, std::chrono::seconds(40)));
    gtk_widget_grab_focus(GTK_WIDGET(popup));

    // Alt+Shift+M typed in the popup runs the command: the worker names it in the title.
    ASSERT_TRUE(pressKeyOn(GTK_NATIVE(popover), GDK_KEY_M, true, false, true));
    // Only the start of the label is compared, which leaves the text after "in tab" open.
    EXPECT_TRUE(runUntil([&] {
        auto appearance = extensions.appearance(id);
        return appearance && appearance->label.starts_with("command mark in tab");
    }, std::chrono::seconds(20))) << extensions.appearance(id)->label;
}

// An extension without an icon in the bar opens its popup from the menu, below
// the menu's button, at the size its page measures.
TEST_F(ExtensionsBarWindowTest, APopupOpenedFromTheMenuTakesItsContentsSize) {
    open();
    browser->openTab(*URL::parse(server.url("/")));
    const UUID id = *browser->installExtension("Wide Popup", browser->activeSpace().profileID, {}, std::nullopt);
    testing::writePackage(AppPaths::under(folder / "App").dataFolder / "Extensions" / id.string(),
                          {{"manifest.json", R"({"manifest_version": 3, "name": "Wide Popup", "version": "1",
                                                 "action": {"default_popup": "popup.html"}})"},
                           {"popup.html", "<!doctype html><body><div style='width: 300px; height: 150px'></div></body>"}});
    // Unpinned before the window exists, so the bar comes up without an icon for it.
    browser->unpinExtension(id);
    auto& window = makeRealWindow();
    WebExtensions& extensions = window.extensions();
    auto* bar = findWidget<ExtensionsBar>(window.sidebar());
    ASSERT_NE(bar, nullptr);
    // shownIcon() would wait here in vain, as there is no icon to find; the loaded context is the
    // sign that the extension is ready.
    ASSERT_TRUE(runUntil([&] { return extensions.context(id) != nullptr; }, std::chrono::seconds(40)));
    EXPECT_EQ(bar->iconButton(id), nullptr);

    bar->menuButton().popup();
    ExtensionsMenu* menu = nullptr;
    Gtk::Button* run = nullptr;
    // The row's own button runs the extension, as a click on its name does.
    ASSERT_TRUE(runUntil([&] {
        if (!(menu = bar->menu())) return false;
        // Rows are told apart from other buttons by their CSS class. The last match wins, which is
        // enough with a single extension installed.
        for (auto* button : findWidgets<Gtk::Button>(*menu))
            if (button->has_css_class("extensions-menu-run")) run = button;
        return run != nullptr;
    }));
    g_signal_emit_by_name(run->gobj(), "clicked");
    ASSERT_TRUE(runUntil([&] { return extensions.popup().has_value(); }, std::chrono::seconds(40)));
    GtkWidget* popup = GTK_WIDGET(extensions.popup()->webView.get());
    GtkWidget* popover = gtk_widget_get_ancestor(popup, GTK_TYPE_POPOVER);
    ASSERT_NE(popover, nullptr);
    // Without an icon to point at, the popover hangs on the menu's button.
    EXPECT_EQ(gtk_widget_get_parent(popover), GTK_WIDGET(bar->menuButton().gobj()));
    // The div is 300 by 150, and the body's default margins come on top, so the checks ask for at
    // least that size and not for an exact one.
    ASSERT_TRUE(runUntil([&] { return extensions.popup() && extensions.popup()->width >= 300; }, std::chrono::seconds(40)));
    // The popover grows with the page, not only the page inside it.
    EXPECT_TRUE(runUntil([&] {
        return gtk_widget_get_width(popover) >= 300 && gtk_widget_get_height(popover) >= 150 &&
               gtk_widget_get_height(popup) >= 150;
    })) << gtk_widget_get_width(popover) << " x " << gtk_widget_get_height(popover);
}

// The manifest and the worker are written out here because the test depends on their exact items
// and titles.
TEST_F(ExtensionsBarWindowTest, TheActionsMenuCarriesTheExtensionsActionItemsAndReportsTheirClicks) {
    open();
    browser->openTab(*URL::parse(server.url("/")));
    const UUID id = *browser->installExtension(
        "Menus", browser->activeSpace().profileID,
        {Extension::Permission::named("contextMenus"), Extension::Permission::sites("http://127.0.0.1/*")}, std::nullopt);
    testing::PackageFiles files;
    files["manifest.json"] = R"({"manifest_version": 3, "name": "Menus", "version": "1",
  "permissions": ["contextMenus"], "host_permissions": ["http://127.0.0.1/*"],
  "background": {"service_worker": "bg.js"}, "action": {"default_title": "Menus"}})";
    // The items are created in removeAll's callback, so a worker that starts again does not meet
    // its own IDs as duplicates. The click listener reports through the action's title, the one
    // place where the test can read it.
    files["bg.js"] = R"(
chrome.contextMenus.removeAll(() => {
  chrome.contextMenus.create({id: "act", title: "Act on this tab", contexts: ["action"]});
  chrome.contextMenus.create({id: "page", title: "Only in pages", contexts: ["page"]});
});
chrome.contextMenus.onClicked.addListener((info, tab) =>
  chrome.action.setTitle({title: ["clicked", info.menuItemId, info.editable, tab.url].join(" ")}));
)";
    testing::writePackage(AppPaths::under(folder / "App").dataFolder / "Extensions" / id.string(), files);
    auto& window = makeRealWindow();
    WebExtensions& extensions = window.extensions();
    auto* bar = findWidget<ExtensionsBar>(window.sidebar());
    ASSERT_NE(bar, nullptr);
    // The items must have arrived before the menu opens, since its buttons are looked up once,
    // without polling.
    ASSERT_TRUE(runUntil([&] { return !extensions.actionMenuItems(id).empty(); }, std::chrono::seconds(40)));

    // The extension's row offers its action item, not its page item; choosing it reaches the extension with the tab.
    bar->menuButton().popup();
    ExtensionsMenu* menu = nullptr;
    ASSERT_TRUE(runUntil([&] { return (menu = bar->menu()) != nullptr; }));
    // The absence means something only together with the next lookup, which proves that the row
    // did list the extension's items.
    EXPECT_EQ(buttonShowing(*menu, "Only in pages"), nullptr);
    Gtk::Button* entry = buttonShowing(*menu, "Act on this tab");
    ASSERT_NE(entry, nullptr);
    g_signal_emit_by_name(entry->gobj(), "clicked");
    EXPECT_TRUE(runUntil([&] {
        auto appearance = extensions.appearance(id);
        // The worker joins four values with spaces: "clicked", the item's ID "act", false for
        // editable, and the tab's address.
        return appearance && appearance->label == "clicked act false " + server.url("/");
    }, std::chrono::seconds(20))) << extensions.appearance(id)->label;
}

// One ruleset is well formed and one is not, so the test also shows that a broken one does not
// keep the extension from loading.
TEST_F(ExtensionsBarWindowTest, TheMenuMarksAnExtensionWhoseRulesetCannotBeLoaded) {
    open();
    const UUID id = *browser->installExtension(
        "Blocker", browser->activeSpace().profileID,
        {Extension::Permission::named("declarativeNetRequest"), Extension::Permission::sites("<all_urls>")}, std::nullopt);
    testing::PackageFiles files;
    files["manifest.json"] = R"({"manifest_version": 3, "name": "Blocker", "version": "1",
  "permissions": ["declarativeNetRequest"], "host_permissions": ["<all_urls>"],
  "declarative_net_request": {"rule_resources": [
    {"id": "main", "enabled": true, "path": "main.json"}, {"id": "broken", "enabled": true, "path": "broken.json"}]}})";
    files["main.json"] = R"([{"id": 1, "action": {"type": "block"}, "condition": {"urlFilter": "/ads"}}])";
    // Cut off after "action", so it is not valid JSON.
    files["broken.json"] = R"([{"id": 1, "action": )";
    testing::writePackage(AppPaths::under(folder / "App").dataFolder / "Extensions" / id.string(), files);
    auto& window = makeRealWindow();
    WebExtensions& extensions = window.extensions();
    auto* bar = findWidget<ExtensionsBar>(window.sidebar());
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(runUntil([&] {
        // The context may exist before its rulesets have been read, so the wait goes on until it
        // lists a problem.
        auto context = extensions.context(id);
        return context && !context->problems().empty();
    }, std::chrono::seconds(40)));

    bar->menuButton().popup();
    ExtensionsMenu* menu = nullptr;
    ASSERT_TRUE(runUntil([&] { return (menu = bar->menu()) != nullptr; }));
    Gtk::Image* warning = nullptr;
    for (auto* image : findWidgets<Gtk::Image>(*menu))
        if (image->has_css_class("extension-problem")) warning = image;
    ASSERT_NE(warning, nullptr);
    // The text names the ruleset by its manifest ID, and only the broken one: "main" must not turn
    // up in it.
    EXPECT_EQ(std::string(warning->get_tooltip_text()), "Its blocking rules \u201cbroken\u201d could not be loaded and are not working.");
}

}  // namespace
}  // namespace korvalin::guitest
