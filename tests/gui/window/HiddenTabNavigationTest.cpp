// A hidden tab's page that moves on by itself, as a login or a payment page
// does once its server answers, in a real window: hidden by a click on another
// row or by a switch of Space through the X server.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/GObjectRef.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/WidgetSearch.h"
#include "sidebar/SidebarView.h"
#include "sidebar/SpaceIcon.h"
#include "sidebar/SpaceSwitcher.h"
#include "sidebar/TabRow.h"

// Last: the X headers they bring define names the application's headers use.
#include "gui/PointerClicks.h"

namespace korvalin::guitest {
namespace {

// Asks its server every moment whether to go on, and goes on to its next page
// once it says so.
Resource waitingPage(int round) {
    const std::string n = std::to_string(round);
    return {"<!doctype html><title>Wait " + n +
            "</title><script>setInterval(async () => {"
            "if ((await fetch('/go/" +
            n + "')).ok) location = '/next/" + n + "'; }, 50);</script>"};
}

class HiddenTabNavigationTest : public BrowserWindowTest {
protected:
    // The one page shown in the window now.
    GObjectRef<GtkWidget> shownPage() {
        GtkWidget* found = findWidget(GTK_WIDGET(controller->window().gobj()), [](GtkWidget* widget) {
            return WEBKIT_IS_WEB_VIEW(widget) && gtk_widget_get_mapped(widget);
        });
        return GObjectRef<GtkWidget>::retain(found);
    }

    bool titled(const UUID& tab, const std::string& title) {
        return browser->tab(tab) && browser->tab(tab)->title() == title;
    }

    bool click(Gtk::Widget& widget) {
        return runUntil([&] { return widget.get_mapped() && widget.get_width() > 0; }) &&
               clickAt(GTK_WIDGET(widget.gobj()), widget.get_width() / 2.0, widget.get_height() / 2.0);
    }

    // Opens the round's waiting page in a new tab; answers its page once it is the one shown.
    GObjectRef<GtkWidget> openWaitingTab(int round) {
        server.set("/wait/" + std::to_string(round), waitingPage(round));
        server.set("/next/" + std::to_string(round),
                   {"<!doctype html><title>Next " + std::to_string(round) + "</title>"});
        const UUID tab = browser->openTab(*URL::parse(server.url("/wait/" + std::to_string(round))));
        EXPECT_TRUE(runUntil([&] { return titled(tab, "Wait " + std::to_string(round)); }, std::chrono::seconds(30)));
        return shownPage();
    }

    // Lets the hidden page go on, and waits until its next page is in (as the engine
    // says: the store tells only of the active Space's tabs).
    void letGoOn(int round, GtkWidget* page) {
        ASSERT_TRUE(runUntil([&] { return !gtk_widget_get_mapped(page) && !gtk_widget_get_root(page); }))
            << "the page was not hidden";
        server.set("/go/" + std::to_string(round), {"go"});
        const std::string next = "Next " + std::to_string(round);
        ASSERT_TRUE(runUntil(
            [&] {
                const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(page));
                return title && title == next;
            },
            std::chrono::seconds(30)));
        ASSERT_FALSE(gtk_widget_get_mapped(page));
    }

    LocalServer server{std::map<std::string, Resource>{{"/other", {"<!doctype html><title>Other</title>"}}}};
};

// The engine takes no picture of a page that is not in a window: the browser lives on.
TEST_F(HiddenTabNavigationTest, AHiddenTabsPageThatMovesOnByItselfLeavesTheBrowserRunning) {
    open();
    const UUID other = browser->openTab(*URL::parse(server.url("/other")));
    makeRealWindow();
    ASSERT_TRUE(runUntil([&] { return titled(other, "Other"); }, std::chrono::seconds(30)));
    for (int round = 0; round < 4; ++round) {
        auto page = openWaitingTab(round);
        ASSERT_TRUE(page);
        TabRow* row = nullptr;
        ASSERT_TRUE(runUntil([&] { return (row = controller->sidebar().tabRow(other)) != nullptr; }));
        ASSERT_TRUE(click(*row));
        ASSERT_TRUE(runUntil([&] { return browser->focusedTab() && browser->focusedTab()->id == other; }));
        letGoOn(round, page.get());
    }
}

TEST_F(HiddenTabNavigationTest, AHiddenSpacesPageThatMovesOnByItselfLeavesTheBrowserRunning) {
    open();
    const UUID first = browser->activeSpace().id;
    const UUID second = browser->createSpace("Second", std::nullopt, SpaceColor::teal, std::nullopt);
    browser->openTab(*URL::parse(server.url("/other")));
    browser->switchToSpace(first);
    makeRealWindow();
    auto icon = [&](const UUID& space) -> SpaceIcon* {
        auto* switcher = childWidget<SpaceSwitcher>(controller->sidebar().slot(SidebarView::Slot::spaceSwitcher));
        if (!switcher) return nullptr;
        switcher->update();
        return switcher->icon(space);
    };
    for (int round = 0; round < 4; ++round) {
        auto page = openWaitingTab(round);
        ASSERT_TRUE(page);
        ASSERT_TRUE(icon(second) && click(*icon(second)));
        ASSERT_TRUE(runUntil([&] { return browser->activeSpace().id == second; }));
        letGoOn(round, page.get());
        ASSERT_TRUE(icon(first) && click(*icon(first)));
        ASSERT_TRUE(runUntil([&] { return browser->activeSpace().id == first; }));
    }
}

}  // namespace
}  // namespace korvalin::guitest
