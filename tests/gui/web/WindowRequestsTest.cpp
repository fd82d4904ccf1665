// Pages asking for new windows, through links, scripts and the link menu the
// engine builds, with the user's clicks as the mouse makes them.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "gui/KeyPresses.h"
#include "gui/LocalServer.h"
#include "gui/web/WebViewCacheFixture.h"

namespace korvalin::guitest {
namespace {

std::size_t shownPopups() {
    std::size_t count = 0;
    for (GtkWindow* window : shownToplevels(GTK_TYPE_WINDOW)) count += gtk_window_get_title(window) != nullptr;
    return count;
}

TEST_F(WebViewCacheTest, NewWindowLinksAndScriptsWithoutASizeOpenTabsAndPagesCloseTheirTabs) {
    LocalServer server(std::map<std::string, Resource>{
        {"/", {"<html><head><title>Opener</title></head><body>"
               "<a id=a target=_blank href=/two style='display:block;height:40px'>two</a>"
               "<button id=open style='height:40px' onclick=\"window.handle = window.open('/three')\">three</button>"
               "</body></html>"}},
        {"/two", {"<html><head><title>Two</title></head><body>Two</body></html>"}},
        {"/three", {"<html><head><title>Three</title></head><body>Three</body></html>"}}});
    const UUID opener = browser->openTab(*URL::parse(server.url("/")));
    WebKitWebView* view = show(*browser->tab(opener));
    ASSERT_TRUE(runUntil([&] { return title(opener) == "Opener"; }));

    // A target=_blank link: a foreground tab at the top of the opener's Space.
    ASSERT_TRUE(clickElement(view, "#a"));
    ASSERT_TRUE(runUntil([&] { return browser->activeSpace().unpinnedItems.size() == 2; }));
    const Tab two = *browser->activeSpace().unpinnedItems.front().asTab();
    EXPECT_EQ(two.url.absoluteString(), server.url("/two"));
    EXPECT_EQ(browser->focusedTab()->id, two.id);

    // window.open without a size: a tab that keeps the page's window handle,
    // although the engine reports the opener window's size for it.
    ASSERT_TRUE(clickElement(view, "#open"));
    ASSERT_TRUE(runUntil([&] { return browser->activeSpace().unpinnedItems.size() == 3; }));
    EXPECT_EQ(pageResult(view, "return window.handle ? 'handle' : 'none';"), "handle");
    const UUID three = browser->activeSpace().unpinnedItems.front().id();
    ASSERT_TRUE(runUntil([&] { return title(three) == "Three"; })) << "the page loads in the adopted view";
    EXPECT_EQ(cache->popupCount(), 0u);

    // A page closing its window: an unpinned tab is archived, a pinned one unloaded.
    browser->pinTab(opener);
    startPageScript(view, "window.close(); return 'closed';");
    ASSERT_TRUE(runUntil([&] { return !browser->loadedTabIDs().contains(opener); }));
    EXPECT_TRUE(browser->isPinned(opener));
    GObjectRef<WebKitWebView> threeView = cache->webView(*browser->tab(three));
    startPageScript(threeView.get(), "window.close(); return 'closed';");
    ASSERT_TRUE(runUntil([&] { return !browser->tab(three); }));
    EXPECT_EQ(browser->archive().front().item.id(), three);
}

TEST_F(WebViewCacheTest, OnlyAScriptWindowWithASizeIsAPopupAndOneClickOpensOneWindow) {
    LocalServer server(std::map<std::string, Resource>{
        {"/", {"<html><head><title>Opener</title></head><body>"
               "<button id=sized style='height:40px' onclick=\"window.open('/popup', '', 'width=400')\">sized</button>"
               "<button id=flood style='height:40px' onclick=\"window.opened = 0; for (let i = 0; i < 50; i++)"
               " if (window.open('/flood', '', 'width=300,height=200')) window.opened++;\">flood</button>"
               "</body></html>"}},
        {"/popup", {"<html><head><title>Little Popup</title></head><body>Popup</body></html>"}},
        {"/flood", {"<html><head><title>Flood</title></head><body>Flood</body></html>"}}});
    const UUID opener = browser->openTab(*URL::parse(server.url("/")));
    WebKitWebView* view = show(*browser->tab(opener));
    ASSERT_TRUE(runUntil([&] { return title(opener) == "Opener"; }));

    // Only a width asked for: that width and the standard height.
    ASSERT_TRUE(clickElement(view, "#sized"));
    GtkWindow* popup = nullptr;
    ASSERT_TRUE(runUntil([&] { return (popup = popupTitled("Little Popup")) != nullptr; }));
    EXPECT_EQ(cache->popupCount(), 1u);
    EXPECT_EQ(browser->activeSpace().unpinnedItems.size(), 1u) << "no tab for a popup";
    int width = 0, height = 0;
    gtk_window_get_default_size(popup, &width, &height);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 640);
    EXPECT_EQ(gtk_window_get_transient_for(popup), GTK_WINDOW(window));

    // Its camera request is denied without a prompt.
    auto* popupView = WEBKIT_WEB_VIEW(gtk_window_get_child(popup));
    auto camera = startPageScript(popupView,
                                  "try { await navigator.mediaDevices.getUserMedia({video: true}); return 'granted'; }"
                                  " catch (e) { return 'denied'; }");
    ASSERT_TRUE(runUntil([&] { return camera->done; }));
    EXPECT_EQ(camera->text, "denied");
    EXPECT_FALSE(requests->current(opener));

    // Ctrl+W closes the popup as it closes a tab.
    ASSERT_TRUE(pressKey(popup, GDK_KEY_w, false, true));
    ASSERT_TRUE(runUntil([&] { return cache->popupCount() == 0 && !popupTitled("Little Popup"); }));

    // A page opening window after window from one click gets one.
    ASSERT_TRUE(clickElement(view, "#flood"));
    ASSERT_TRUE(runUntil([&] { return pageResult(view, "return String(window.opened);") == "1"; }));
    ASSERT_TRUE(runUntil([&] { return popupTitled("Flood") != nullptr; }));
    EXPECT_EQ(cache->popupCount(), 1u);
    EXPECT_EQ(browser->activeSpace().unpinnedItems.size(), 1u);

    // The popup's page closes its own window.
    startPageScript(WEBKIT_WEB_VIEW(gtk_window_get_child(popupTitled("Flood"))), "window.close(); return 'closed';");
    ASSERT_TRUE(runUntil([&] { return cache->popupCount() == 0 && !popupTitled("Flood"); }));
    EXPECT_TRUE(browser->tab(opener));
}

// The application's action that opens a Private Window with a link, as the
// browser installs it, recording what it is given.
struct PrivateWindowAction {
    PrivateWindowAction() {
        application = g_application_new("io.korvalin.Browser.LinkMenuTest", G_APPLICATION_NON_UNIQUE);
        g_application_register(application, nullptr, nullptr);
        GSimpleAction* action = g_simple_action_new("open-private-window", G_VARIANT_TYPE_STRING);
        g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* url, gpointer self) {
                             static_cast<PrivateWindowAction*>(self)->opened.push_back(g_variant_get_string(url, nullptr));
                         }),
                         this);
        g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
        g_object_unref(action);
    }
    ~PrivateWindowAction() { g_object_unref(application); }
    GApplication* application;
    std::vector<std::string> opened;
};

TEST_F(WebViewCacheTest, EachLinkMenuEntryDoesWhatItsTitleSays) {
    LocalServer server(std::map<std::string, Resource>{
        {"/", {"<html><head><title>Opener</title></head><body>"
               "<a id=a href=/linked style='display:block;height:60px'>linked</a></body></html>"}},
        {"/linked", {"<html><head><title>Linked</title></head><body>Linked</body></html>"}}});
    PrivateWindowAction privateWindows;
    // The window's application actions, as an application window has them.
    gtk_widget_insert_action_group(window, "app", G_ACTION_GROUP(privateWindows.application));
    const std::string linked = server.url("/linked");
    const UUID opener = browser->openTab(*URL::parse(server.url("/")));
    WebKitWebView* view = show(*browser->tab(opener));
    ASSERT_TRUE(runUntil([&] { return title(opener) == "Opener"; }));
    // A right click on the link; the engine shows the menu it built.
    auto openMenu = [&]() -> GtkPopoverMenu* {
        GtkPopoverMenu* menu = nullptr;
        if (!clickElement(view, "#a", 3)) return nullptr;
        runUntil([&] { return (menu = shownContextMenu(GTK_WIDGET(view))) != nullptr; });
        return menu;
    };
    // The lone tabs beside the opener and its split.
    auto newTabs = [&] {
        std::vector<UUID> ids;
        for (const SidebarItem& item : browser->activeSpace().unpinnedItems)
            if (item.asTab() && item.id() != opener) ids.push_back(item.id());
        return ids;
    };

    GtkPopoverMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    const std::vector<std::string> titles = menuTitles(menu);
    ASSERT_GE(titles.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 5),
              (std::vector<std::string>{"Open Link", "Open Link in New Tab", "Open Link in Split",
                                        "Open Link with Reminder", "Open Link in Private Window"}));

    // In Split: the lone tab becomes a split with the link on its right.
    ASSERT_TRUE(pickMenuItem(menu, "Open Link in Split"));
    ASSERT_TRUE(runUntil([&] { return browser->visibleItem() && browser->visibleItem()->asSplit(); }));
    const Split split = *browser->visibleItem()->asSplit();
    ASSERT_EQ(split.tabs.size(), 2u);
    EXPECT_EQ(split.tabs[0].id, opener);
    EXPECT_EQ(split.tabs[1].url.absoluteString(), linked);
    EXPECT_TRUE(privateWindows.opened.empty());

    // With Reminder: a tab in the background with a reminder, loading at once.
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    const std::optional<SidebarItem> shown = browser->visibleItem();
    ASSERT_TRUE(pickMenuItem(menu, "Open Link with Reminder"));
    ASSERT_TRUE(runUntil([&] { return newTabs().size() == 1; }));
    const UUID reminded = newTabs().front();
    EXPECT_TRUE(browser->reminder(reminded));
    EXPECT_EQ(browser->visibleItem(), shown) << "a background tab";
    ASSERT_TRUE(runUntil([&] { return title(reminded) == "Linked"; }));
    EXPECT_TRUE(privateWindows.opened.empty());

    // The engine's own item, now "in New Tab": a foreground tab, not a window.
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(pickMenuItem(menu, "Open Link in New Tab"));
    ASSERT_TRUE(runUntil([&] { return newTabs().size() == 2; }));
    EXPECT_EQ(browser->focusedTab()->url.absoluteString(), linked);
    EXPECT_NE(browser->focusedTab()->id, reminded);
    EXPECT_EQ(cache->popupCount(), 0u);
    EXPECT_EQ(shownPopups(), 0u);

    // In Private Window: the application is asked for one with the link, once.
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(pickMenuItem(menu, "Open Link in Private Window"));
    ASSERT_TRUE(runUntil([&] { return !privateWindows.opened.empty(); }));
    EXPECT_EQ(privateWindows.opened, std::vector<std::string>{linked});
    EXPECT_EQ(newTabs().size(), 2u);
}

}  // namespace
}  // namespace korvalin::guitest
