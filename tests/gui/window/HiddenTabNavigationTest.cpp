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
#include "web/SwipeGestures.h"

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

    // A touchpad stands in, so the shown pages can be swiped back: a virtual X server has none.
    BrowserWindowController& makeSwipingWindow() {
        makeRealWindow();
        controller->swipeGestures().assumeSwipeDevice(true);
        return *controller;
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
    makeSwipingWindow();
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
    makeSwipingWindow();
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

bool swipes(GtkWidget* page) {
    return webkit_settings_get_enable_back_forward_navigation_gestures(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(page)));
}

// Swipes, and the engine's picture of every page left that they need, only where the user can
// swipe: over the shown page, with a touchpad or a touchscreen.
TEST_F(HiddenTabNavigationTest, OnlyTheShownPageCanBeSwipedAndOnlyWithADeviceToSwipeWith) {
    open();
    const UUID first = browser->openTab(*URL::parse(server.url("/other")));
    makeRealWindow();
    ASSERT_TRUE(runUntil([&] { return titled(first, "Other"); }, std::chrono::seconds(30)));
    GObjectRef<GtkWidget> firstPage = shownPage();
    ASSERT_TRUE(firstPage);
    // As a virtual X server is: no touchpad, no touchscreen.
    EXPECT_FALSE(swipes(firstPage.get()));
    controller->swipeGestures().assumeSwipeDevice(true);
    EXPECT_TRUE(swipes(firstPage.get()));

    GObjectRef<GtkWidget> secondPage = openWaitingTab(0);
    ASSERT_TRUE(runUntil([&] { return !gtk_widget_get_mapped(firstPage.get()); }));
    EXPECT_FALSE(swipes(firstPage.get())) << "a hidden page";
    EXPECT_TRUE(swipes(secondPage.get()));
    TabRow* row = nullptr;
    ASSERT_TRUE(runUntil([&] { return (row = controller->sidebar().tabRow(first)) != nullptr; }));
    ASSERT_TRUE(click(*row));
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(firstPage.get()); }));
    EXPECT_TRUE(swipes(firstPage.get())) << "shown again";
    EXPECT_FALSE(swipes(secondPage.get()));

    // The device goes: nothing can be swiped.
    controller->swipeGestures().assumeSwipeDevice(false);
    EXPECT_FALSE(swipes(firstPage.get()));
}

}  // namespace
}  // namespace korvalin::guitest
