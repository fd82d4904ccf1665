#include <gtest/gtest.h>
#include <gtkmm/application.h>
#include <webkit/webkit.h>

#include <memory>

#include "common/MainMenu.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "platform/UserDefaults.h"
#include "shell/AppPanels.h"
#include "window/CommandBarHost.h"

// Last: the X headers they bring define names the application's headers use.
#include "gui/KeyPresses.h"
#include "gui/PointerClicks.h"

namespace korvalin::guitest {
namespace {

// A window of a running application, with its keys and its Settings, showing
// one loaded page.
class FocusReturnTest : public BrowserWindowTest {
protected:
    void SetUp() override {
        open();
        tab = browser->openTab(*URL::parse(server.url("/quay")));
        makeHiddenWindow();
        // An identifier of its own: an application of an earlier test may still be exported.
        static int made = 0;
        application = Gtk::Application::create("io.korvalin.Browser.FocusReturnTest" + std::to_string(++made),
                                               Gio::Application::Flags::NON_UNIQUE);
        application->register_application();
        MainMenu::setAccelerators(*application, false);
        application->add_window(controller->window());
        panels = std::make_unique<AppPanels>(*application, *browser, *downloads, defaults, [](const UUID&) {});
        controller->show();
        ASSERT_TRUE(runUntil([&] { return browser->tab(tab)->pageTitle == "Quay"; }));
        ASSERT_TRUE(runUntil([&] { return controller->window().is_active(); }));
    }
    void TearDown() override {
        panels.reset();
        application->remove_window(controller->window());
    }
    // Whether the focused tab's page has the keyboard.
    bool pageHasFocus() {
        Gtk::Widget* focus = controller->window().get_focus();
        return focus && WEBKIT_IS_WEB_VIEW(focus->gobj()) && controller->window().is_active();
    }

    LocalServer server{std::map<std::string, Resource>{
        {"/quay", {"<html><head><title>Quay</title></head><body><input id=i></body></html>"}}}};
    UUID tab;
    Glib::RefPtr<Gtk::Application> application;
    UserDefaults defaults{folder / "preferences.ini"};
    std::unique_ptr<AppPanels> panels;
};

// Settings opened from the main menu and closed with Escape give the keys
// back: the page has the focus and the window's keys work at once.
TEST_F(FocusReturnTest, SettingsOpenedFromTheMainMenuAndClosedWithEscapeGiveTheKeysBack) {
    Gtk::Window& window = controller->window();
    ASSERT_TRUE(pressKey(window.gobj(), GDK_KEY_F10));
    Gtk::MenuButton& menuButton = controller->sidebar().primaryMenuButton();
    ASSERT_TRUE(runUntil([&] { return menuButton.get_popover() && menuButton.get_popover()->get_mapped(); }));
    ASSERT_TRUE(pickMenuItem(GTK_POPOVER_MENU(menuButton.get_popover()->gobj()), "Settings…"));
    ASSERT_TRUE(runUntil([&] { return panels->settings() && panels->settings()->window().get_mapped(); }));
    Gtk::Window& settings = panels->settings()->window();

    ASSERT_TRUE(pressKey(settings.gobj(), GDK_KEY_Escape));
    ASSERT_TRUE(runUntil([&] { return !settings.get_visible(); }));
    // The window manager hands the keyboard back to the browser window.
    ASSERT_TRUE(pressKey(window.gobj(), GDK_KEY_Shift_L));
    EXPECT_TRUE(runUntil([&] { return pageHasFocus(); }));

    // Ctrl+L opens the Command Bar, Escape closes it, and the page has the keys again.
    ASSERT_TRUE(pressKey(window.gobj(), GDK_KEY_l, false, true));
    ASSERT_TRUE(runUntil([&] { return controller->commandBar().commandBar() != nullptr; }));
    ASSERT_TRUE(pressKey(window.gobj(), GDK_KEY_Escape));
    ASSERT_TRUE(runUntil([&] { return controller->commandBar().commandBar() == nullptr; }));
    EXPECT_TRUE(runUntil([&] { return pageHasFocus(); }));
    // Space now reaches the page, not a menu button.
    EXPECT_FALSE(controller->sidebar().primaryMenuButton().has_focus());

    // Ctrl+W closes the tab.
    ASSERT_TRUE(pressKey(window.gobj(), GDK_KEY_w, false, true));
    EXPECT_TRUE(runUntil([&] { return !browser->focusedTab() || browser->focusedTab()->id != tab; }));
}

// The main menu opened with F10 and closed with Escape gives the keys back to the page.
TEST_F(FocusReturnTest, TheMainMenuClosedWithEscapeGivesTheKeysBackToThePage) {
    Gtk::Window& window = controller->window();
    controller->webContent().focusPage();
    ASSERT_TRUE(runUntil([&] { return pageHasFocus(); }));
    ASSERT_TRUE(pressKey(window.gobj(), GDK_KEY_F10));
    Gtk::MenuButton& menuButton = controller->sidebar().primaryMenuButton();
    ASSERT_TRUE(runUntil([&] { return menuButton.get_popover() && menuButton.get_popover()->get_mapped(); }));
    ASSERT_TRUE(pressKeyOn(GTK_NATIVE(menuButton.get_popover()->gobj()), GDK_KEY_Escape));
    ASSERT_TRUE(runUntil([&] { return !menuButton.get_popover()->get_mapped(); }));
    // The window manager hands the keyboard back to the browser window.
    ASSERT_TRUE(pressKey(window.gobj(), GDK_KEY_Shift_L));
    EXPECT_TRUE(runUntil([&] { return pageHasFocus(); }));
}

}  // namespace
}  // namespace korvalin::guitest
