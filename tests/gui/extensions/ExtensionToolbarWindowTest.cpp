#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/AsciiCase.h"
#include "extensions/WebExtensions.h"
#include "extensionviews/ExtensionsBar.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/PngOfSize.h"
#include "gui/PointerClicks.h"
#include "gui/WidgetSearch.h"
#include "sidebar/SidebarView.h"
#include "support/ExtensionPackages.h"
#include "window/SidebarWidth.h"

// Last: the X headers it brings define words the sources above use as names.
#include "gui/WindowMove.h"

namespace korvalin::guitest {
namespace {

class ExtensionToolbarWindowTest : public BrowserWindowTest {
protected:
    UUID install(const std::string& name, const testing::PackageFiles& files,
                 const std::set<Extension::Permission>& allowed = {}) {
        const UUID id = *browser->installExtension(name, browser->activeSpace().profileID, allowed, std::nullopt);
        testing::writePackage(AppPaths::under(folder / "App").dataFolder / "Extensions" / id.string(), files);
        return id;
    }
    // The page's context menu, opened by a right click once it lists each of `titles` exactly once.
    GtkPopoverMenu* openContextMenu(WebKitWebView* view, const std::vector<std::string>& titles) {
        GtkPopoverMenu* shown = nullptr;
        runUntil(
            [&] {
                if (shown) gtk_popover_popdown(GTK_POPOVER(shown));
                shown = nullptr;
                if (!clickAt(GTK_WIDGET(view), 40, 40, 3)) return false;
                if (!runUntil([&] { return (shown = shownContextMenu(GTK_WIDGET(view))) != nullptr; },
                              std::chrono::seconds(10)))
                    return false;
                auto shownTitles = menuTitles(shown);
                return std::all_of(titles.begin(), titles.end(), [&](const std::string& title) {
                    return std::count(shownTitles.begin(), shownTitles.end(), title) == 1;
                });
            },
            std::chrono::seconds(60));
        return shown;
    }
    LocalServer server{std::map<std::string, Resource>{{"/", {"<!doctype html><title>Page</title><p>A page</p>"}}}};
};

// A popup whose menu appears late, then grows a line wider than any popup.
TEST_F(ExtensionToolbarWindowTest, APopupTakesItsContentsSizeWhenItLoadsAndFollowsItWhileOpen) {
    open();
    browser->openTab(*URL::parse(server.url("/")));
    const UUID id = install(
        "Late Menu",
        {
            {"manifest.json", R"({"manifest_version": 3, "name": "Late Menu", "version": "1",
                              "action": {"default_popup": "popup.html"}})"},
            {"popup.html", "<!doctype html><meta charset=\"utf-8\"><body><script src=\"popup.js\"></script></body>"},
            {"popup.js", R"(setTimeout(() => {
            const menu = document.createElement("div");
            menu.id = "menu";
            menu.style.cssText = "width: 300px; height: 150px; background: #3a6";
            document.body.append(menu);
        }, 2500);)"},
        });
    auto& window = makeRealWindow();
    WebExtensions& extensions = window.extensions();
    auto* bar = findWidget<ExtensionsBar>(window.sidebar());
    ASSERT_NE(bar, nullptr);
    Gtk::Button* icon = nullptr;
    ASSERT_TRUE(runUntil([&] { return (icon = bar->iconButton(id)) != nullptr; }, std::chrono::seconds(40)));
    icon->activate();
    ASSERT_TRUE(runUntil([&] { return extensions.popup().has_value(); }, std::chrono::seconds(40)));
    WebKitWebView* popup = extensions.popup()->webView.get();

    // The menu measured at its own width (and the body's margins), whatever the popover gave the page before.
    auto size = [&] { return std::pair(extensions.popup()->width, extensions.popup()->height); };
    ASSERT_TRUE(runUntil([&] { return extensions.popup() && size().first >= 300 && size().second >= 150; },
                         std::chrono::seconds(40)))
        << size().first << " x " << size().second;
    EXPECT_LE(size().first, 340);
    EXPECT_LE(size().second, 200);
    EXPECT_TRUE(runUntil([&] { return gtk_widget_get_width(GTK_WIDGET(popup)) >= 300; }));

    // A line that would not fit anywhere is laid out up to the largest popup.
    pageResult(popup,
               "const p = document.createElement('p'); p.style.whiteSpace = 'nowrap';"
               "p.textContent = 'wide '.repeat(400); document.body.append(p); return 'added';");
    EXPECT_TRUE(runUntil([&] { return extensions.popup() && size().first == 800; }, std::chrono::seconds(20)))
        << size().first;
    EXPECT_GE(size().second, 150);
}

// A popup opens inside a window that stands away from the screen's left edge,
// as the sidebar's other popovers do, also once it has grown to its content.
TEST_F(ExtensionToolbarWindowTest, APopupOpensInsideTheWindow) {
    open();
    browser->openTab(*URL::parse(server.url("/")));
    const UUID id = install(
        "Wide Menu", {
                         {"manifest.json", R"({"manifest_version": 3, "name": "Wide Menu", "version": "1",
                              "action": {"default_popup": "popup.html"}})"},
                         {"popup.html",
                          "<!doctype html><meta charset=\"utf-8\"><body><div style=\"width: 400px; height: 120px\">"
                          "</div></body>"},
                     });
    makeHiddenWindow();
    Gtk::Window& window = controller->window();
    window.set_default_size(900, 700);
    controller->show();
    ASSERT_TRUE(runUntil([&] { return window.get_mapped() && window.get_surface(); }));
    ASSERT_TRUE(moveWindowTo(window.gobj(), 500, 100));

    WebExtensions& extensions = controller->extensions();
    auto* bar = findWidget<ExtensionsBar>(controller->sidebar());
    ASSERT_NE(bar, nullptr);
    Gtk::Button* icon = nullptr;
    ASSERT_TRUE(runUntil([&] { return (icon = bar->iconButton(id)) != nullptr; }, std::chrono::seconds(40)));
    icon->activate();
    ASSERT_TRUE(
        runUntil([&] { return extensions.popup() && extensions.popup()->width >= 400; }, std::chrono::seconds(40)));
    GtkWidget* popover = gtk_widget_get_ancestor(GTK_WIDGET(extensions.popup()->webView.get()), GTK_TYPE_POPOVER);
    ASSERT_NE(popover, nullptr);
    const int windowWidth = window.get_surface()->get_width();
    int left = 0, right = 0;
    // Settled: grown to the page and at the same place on two looks in a row.
    std::optional<int> before;
    EXPECT_TRUE(runUntil(
        [&] {
            GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(popover));
            if (!gtk_widget_get_mapped(popover) || !surface || gdk_surface_get_width(surface) < 400) return false;
            const std::optional<int> was = before;
            left = gdk_popup_get_position_x(GDK_POPUP(surface));
            right = left + gdk_surface_get_width(surface);
            before = left;
            return was == left && left >= 0 && right <= windowWidth;
        },
        std::chrono::seconds(20)))
        << "the popup spans " << left << ".." << right << " in a window " << windowWidth << " wide";
}

// Pinned icons take what the row's other widgets leave, shown by the extensions' own icons;
// the rest wait in the extensions menu and the sidebar keeps its width.
TEST_F(ExtensionToolbarWindowTest, PinnedIconsFitBesideTheRowsWidgetsAndShowTheExtensionsIcons) {
    open();
    std::vector<UUID> ids;
    for (int index = 0; index < 10; ++index) {
        ids.push_back(install("Pinned " + std::to_string(index),
                              {
                                  {"manifest.json", R"({"manifest_version": 3, "name": "Pinned", "version": "1",
                                  "icons": {"48": "icon48.png", "128": "icon128.png"}, "action": {}})"},
                                  {"icon48.png", pngOfSize(48, 0xcc3333ff)},
                                  {"icon128.png", pngOfSize(128, 0xcc3333ff)},
                              }));
    }
    auto& window = makeRealWindow();
    WebExtensions& extensions = window.extensions();
    SidebarView& sidebar = window.sidebar();
    auto* bar = findWidget<ExtensionsBar>(sidebar);
    auto* split = findWidget<Gtk::Paned>(window.window());
    ASSERT_TRUE(bar && split);
    ASSERT_TRUE(runUntil([&] { return extensions.appearance(ids.front()) && sidebar.get_width() > 0; },
                         std::chrono::seconds(40)));
    // At each width the row counts its other widgets as laid out (window buttons
    // and all): the icons that fit show, the rest wait in the menu, the sidebar keeps its width.
    GtkWidget* top = GTK_WIDGET(window.window().gobj());
    auto boundsOf = [&](Gtk::Widget& widget) {
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
        EXPECT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(widget.gobj()), top, &bounds));
        return bounds;
    };
    for (int width : {BrowserWindowController::initialSidebarWidth, SidebarWidth::maximum}) {
        split->set_position(width);
        ASSERT_TRUE(runUntil([&] { return boundsOf(sidebar).size.width == width; })) << boundsOf(sidebar).size.width;
        // Let the row settle: the count follows the width as laid out, so it holds once three
        // frames have been drawn without a change.
        GdkFrameClock* clock = gtk_widget_get_frame_clock(top);
        std::size_t shown = bar->shownIDs().size();
        gint64 since = gdk_frame_clock_get_frame_counter(clock);
        ASSERT_TRUE(runUntil([&] {
            gtk_widget_queue_draw(top);
            const gint64 frame = gdk_frame_clock_get_frame_counter(clock);
            if (bar->shownIDs().size() != shown) {
                shown = bar->shownIDs().size();
                since = frame;
            }
            return frame - since >= 3;
        }));

        const graphene_rect_t room = boundsOf(sidebar);
        EXPECT_EQ(room.size.width, width);
        EXPECT_LT(bar->shownIDs().size(), ids.size());
        // Every shown icon lies inside the sidebar, none cut at either edge.
        for (const UUID& id : bar->shownIDs()) {
            Gtk::Button* icon = bar->iconButton(id);
            ASSERT_NE(icon, nullptr);
            const graphene_rect_t bounds = boundsOf(*icon);
            EXPECT_GE(bounds.origin.x, room.origin.x);
            EXPECT_LE(bounds.origin.x + bounds.size.width, room.origin.x + room.size.width);
        }
    }
    // The widest sidebar has room for some.
    EXPECT_GE(bar->shownIDs().size(), 3u);
    // The action has no icon of its own: the extension's nearest-sized one stands in.
    auto appearance = extensions.appearance(ids.front());
    ASSERT_TRUE(appearance && appearance->icon);
    EXPECT_EQ(gdk_texture_get_width(appearance->icon.get()), 48);
}

// Two extensions whose context-menu items share their ids, each under a
// submenu of its own name, with a submenu of their own and a checkbox. Every
// entry picked from the menu the page shows reaches its own extension with
// its own item, and no other.
TEST_F(ExtensionToolbarWindowTest, EachContextMenuItemReachesItsOwnExtensionAndItem) {
    open();
    const UUID tab = browser->openTab(*URL::parse(server.url("/")));
    // Each click is kept, and shown as the action's title.
    auto package = [](const std::string& name, const std::string& items) -> testing::PackageFiles {
        return {
            {"manifest.json", R"({"manifest_version": 3, "name": ")" + name + R"(", "version": "1",
                                  "permissions": ["contextMenus", "storage"], "action": {},
                                  "background": {"service_worker": "bg.js"}})"},
            {"bg.js", "for (const item of " + items + R"()
                           chrome.contextMenus.create({contexts: ["page"], ...item}, () => chrome.runtime.lastError);
                       chrome.contextMenus.onClicked.addListener(async (info) => {
                         const {clicks = []} = await chrome.storage.local.get("clicks");
                         clicks.push([info.menuItemId, info.parentMenuItemId, info.wasChecked, info.checked].join(":"));
                         await chrome.storage.local.set({clicks});
                         await chrome.action.setTitle({title: clicks.join(" | ")});
                       });)"},
        };
    };
    const std::set<Extension::Permission> allowed{Extension::Permission::named("contextMenus"),
                                                  Extension::Permission::named("storage")};
    const UUID alpha = install("Alpha", package("Alpha", R"([{id: "page", title: "Alpha page"},
        {id: "check", title: "Alpha check", type: "checkbox"}, {id: "group", title: "Alpha group"},
        {id: "child", parentId: "group", title: "Alpha child"}])"), allowed);
    const UUID beta = install("Beta", package("Beta", R"([{id: "page", title: "Beta page"},
        {id: "group", title: "Beta group"}, {id: "child", parentId: "group", title: "Beta child"},
        {id: "other", parentId: "group", title: "Beta other"}])"), allowed);
    auto& window = makeRealWindow();
    WebExtensions& extensions = window.extensions();
    WebKitWebView* view = WEBKIT_WEB_VIEW(window.webContent().panes().at(tab)->webView());
    ASSERT_TRUE(runUntil([&] { return pageIsComplete(view, server.url("/")); }, std::chrono::seconds(40)));
    ASSERT_TRUE(runUntil(
        [&] { return gtk_widget_get_mapped(GTK_WIDGET(view)) && gtk_widget_get_width(GTK_WIDGET(view)) > 0; }));

    // A right click on the page, once both extensions' items are there.
    auto openMenu = [&] { return openContextMenu(view, {"Alpha", "Beta"}); };
    auto title = [&](const UUID& id) {
        auto appearance = extensions.appearance(id);
        return appearance ? appearance->label : std::string();
    };
    auto pick = [&](const std::string& entry) {
        GtkPopoverMenu* menu = openMenu();
        return menu && pickMenuItem(menu, entry);
    };

    ASSERT_TRUE(pick("Alpha page"));
    EXPECT_TRUE(runUntil([&] { return title(alpha) == "page:::"; }, std::chrono::seconds(40))) << title(alpha);
    ASSERT_TRUE(pick("   Alpha check"));
    EXPECT_TRUE(runUntil([&] { return title(alpha) == "page::: | check::false:true"; }, std::chrono::seconds(40)))
        << title(alpha);
    ASSERT_TRUE(pick("Beta child"));
    EXPECT_TRUE(runUntil([&] { return title(beta) == "child:group::"; }, std::chrono::seconds(40))) << title(beta);
    ASSERT_TRUE(pick("Alpha child"));
    ASSERT_TRUE(pick("Beta page"));
    // The checkbox shows its mark and unchecks.
    ASSERT_TRUE(pick("✓ Alpha check"));
    EXPECT_TRUE(runUntil(
        [&] { return title(alpha) == "page::: | check::false:true | child:group:: | check::true:false"; },
        std::chrono::seconds(40)))
        << title(alpha);
    EXPECT_TRUE(runUntil([&] { return title(beta) == "child:group:: | page:::"; }, std::chrono::seconds(40)))
        << title(beta);
}

// A reader extension's context-menu entry reads the page it was chosen on:
// choosing it is the user's gesture on that tab, which grants activeTab as
// a click on the extension's icon does.
TEST_F(ExtensionToolbarWindowTest, AChosenContextMenuItemGrantsActiveTabForItsTab) {
    open();
    const UUID tab = browser->openTab(*URL::parse(server.url("/")));
    const testing::PackageFiles reader{
        {"manifest.json", R"({"manifest_version": 3, "name": "Reader", "version": "1", "action": {},
                              "permissions": ["contextMenus", "activeTab", "scripting"],
                              "background": {"service_worker": "bg.js"}})"},
        {"bg.js", R"(chrome.contextMenus.create({id: "read", title: "Read This Page", contexts: ["page"]},
                                                () => chrome.runtime.lastError);
                     chrome.contextMenus.onClicked.addListener(async (info, tab) => {
                       let read;
                       try {
                         const [result] = await chrome.scripting.executeScript(
                           {target: {tabId: tab.id}, func: () => document.title});
                         read = "read " + result.result;
                       } catch (error) {
                         read = error.message;
                       }
                       await chrome.action.setTitle({title: read});
                     });)"},
    };
    const UUID id = install("Reader", reader,
                            {Extension::Permission::named("contextMenus"), Extension::Permission::named("activeTab"),
                             Extension::Permission::named("scripting")});
    auto& window = makeRealWindow();
    WebKitWebView* view = WEBKIT_WEB_VIEW(window.webContent().panes().at(tab)->webView());
    ASSERT_TRUE(runUntil([&] { return pageIsComplete(view, server.url("/")); }, std::chrono::seconds(40)));
    GtkPopoverMenu* menu = openContextMenu(view, {"Read This Page"});
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(pickMenuItem(menu, "Read This Page"));
    auto title = [&] {
        auto appearance = window.extensions().appearance(id);
        return appearance ? appearance->label : std::string();
    };
    // What the entry read, or why it could not.
    EXPECT_TRUE(runUntil([&] { return title().starts_with("read ") || title().starts_with("Cannot"); },
                         std::chrono::seconds(40)));
    EXPECT_EQ(title(), "read Page");
}

// Links in an extension's popup open as from a web page: a web link, or a
// page asked for in a new window, in a new tab, which takes the focus and so
// closes the popup; a link to another of its pages in the popup itself. The
// extension's page so opened in a tab opens its links as a web page does.
TEST_F(ExtensionToolbarWindowTest, LinksInAnExtensionsPopupAndPagesOpenTabsAndThePopupCloses) {
    server.set("/linked", {"<!doctype html><title>Linked</title>"});
    server.set("/blank", {"<!doctype html><title>Blank</title>"});
    open();
    browser->openTab(*URL::parse(server.url("/")));
    const UUID id = install("Links", {
        {"manifest.json", R"({"manifest_version": 3, "name": "Links", "version": "1",
                              "action": {"default_popup": "popup.html"}})"},
        {"popup.html", "<!doctype html><body style='width: 300px; margin: 0'>"
                       "<p><a id=web href='" + server.url("/linked") + "'>web</a>"
                       "<p><a id=blank target=_blank href='" + server.url("/blank") + "'>blank</a>"
                       "<p><a id=own target=_blank href='page.html'>own</a>"
                       "<p><a id=inside href='/page.html'>inside</a>"
                       "<p><a id=many href='#'>many</a><script src=popup.js></script>"},
        {"popup.js", "document.getElementById('many').onclick = (event) => { event.preventDefault();"
                     "  for (let i = 0; i < 3; i++) window.open('" + server.url("/blank") + "'); };"},
        {"page.html", "<!doctype html><title>Own</title><p><a id=out target=_blank href='" + server.url("/blank") +
                          "'>out</a>"},
    });
    auto& window = makeRealWindow();
    WebExtensions& extensions = window.extensions();
    auto* bar = findWidget<ExtensionsBar>(window.sidebar());
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(runUntil([&] { return bar->iconButton(id) != nullptr; }, std::chrono::seconds(40)));
    // Opens the popup and clicks one of its links as the user would.
    auto clickInPopup = [&](const std::string& link) -> WebKitWebView* {
        if (!runUntil([&] { return !extensions.popup(); })) return nullptr;
        // A click just after the popup closed only closes it: click until it opens.
        bool opened = runUntil(
            [&] {
                if (Gtk::Button* icon = bar->iconButton(id); icon && !extensions.popup()) icon->activate();
                return runUntil([&] { return extensions.popup().has_value(); }, std::chrono::seconds(2));
            },
            std::chrono::seconds(40));
        if (!opened) return nullptr;
        WebKitWebView* popup = extensions.popup()->webView.get();
        // Once laid out at its page's width, so the link stays where it was measured.
        if (!runUntil([&] { return pageIsComplete(popup) && gtk_widget_get_width(GTK_WIDGET(popup)) >= 300; },
                      std::chrono::seconds(40)))
            return nullptr;
        return clickElement(popup, "#" + link) ? popup : nullptr;
    };
    auto focusedURL = [&] { return browser->focusedTab() ? browser->focusedTab()->url.absoluteString() : ""; };
    auto tabCount = [&] { return browser->activeSpace().unpinnedItems.size(); };
    const std::size_t before = tabCount();
    const std::string ownPage = "webkit-extension://" + asciiLowercase(id.string()) + "/page.html";

    for (const auto& [link, address] : std::vector<std::pair<std::string, std::string>>{
             {"web", server.url("/linked")}, {"blank", server.url("/blank")}, {"own", ownPage}}) {
        ASSERT_TRUE(clickInPopup(link)) << link;
        EXPECT_TRUE(runUntil([&] { return focusedURL() == address && !extensions.popup(); }, std::chrono::seconds(40)))
            << link << ": " << focusedURL();
    }
    EXPECT_EQ(tabCount(), before + 3);
    // The extension's page runs in its tab as its own, and its links open tabs too.
    EXPECT_TRUE(runUntil([&] { return browser->focusedTab()->pageTitle == "Own"; }, std::chrono::seconds(40)));
    auto* own = WEBKIT_WEB_VIEW(window.webContent().panes().at(browser->focusedTab()->id)->webView());
    ASSERT_TRUE(runUntil([&] { return pageIsComplete(own, ownPage); }, std::chrono::seconds(40)));
    ASSERT_TRUE(clickElement(own, "#out"));
    EXPECT_TRUE(runUntil([&] { return focusedURL() == server.url("/blank"); }, std::chrono::seconds(40)));
    // One click opens one tab, however many windows its page asks for.
    ASSERT_TRUE(clickInPopup("many"));
    EXPECT_TRUE(runUntil([&] { return tabCount() == before + 5 && !extensions.popup(); }, std::chrono::seconds(40)));

    // A link to another of its pages stays in the popup.
    WebKitWebView* popup = clickInPopup("inside");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(runUntil([&] { return pageHasLoaded(popup, ownPage); }, std::chrono::seconds(40)));
    EXPECT_TRUE(extensions.popup().has_value());
    EXPECT_EQ(tabCount(), before + 5);
}

}  // namespace
}  // namespace korvalin::guitest
