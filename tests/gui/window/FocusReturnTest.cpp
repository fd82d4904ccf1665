#include <gtest/gtest.h>
#include <gtk/gtkunixprint.h>
#include <gtkmm/application.h>
#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <vector>

#include "common/MainMenu.h"
#include "downloads/DownloadsButton.h"
#include "extensionviews/ExtensionsBar.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/WidgetSearch.h"
#include "platform/UserDefaults.h"
#include "reminders/RemindersButton.h"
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
    // Escape closes Settings, and the window manager hands the keyboard back to the browser window.
    void closeSettingsWithEscape() {
        Gtk::Window& settings = panels->settings()->window();
        ASSERT_TRUE(pressKey(settings.gobj(), GDK_KEY_Escape));
        ASSERT_TRUE(runUntil([&] { return !settings.get_visible(); }));
        ASSERT_TRUE(pressKey(GTK_WINDOW(controller->window().gobj()), GDK_KEY_Shift_L));
    }
    WebKitWebView* page() { return WEBKIT_WEB_VIEW(controller->webContent().panes().at(tab)->webView()); }
    // The address field's Site Info button, once shown.
    Gtk::Widget* findSiteInfoButton() {
        GtkWidget* button = findWidget(GTK_WIDGET(controller->sidebar().gobj()), [](GtkWidget* widget) {
            const char* help = GTK_IS_BUTTON(widget) ? gtk_widget_get_tooltip_text(widget) : nullptr;
            return help && std::string(help) == "Site Info";
        });
        return button && gtk_widget_get_mapped(button) ? Glib::wrap(button) : nullptr;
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
    closeSettingsWithEscape();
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

// Alt+2 into a Space without a visible tab gives the keys to the sidebar's
// list, where they work at once: Return on its New Tab line opens the Command Bar.
TEST_F(FocusReturnTest, ASpaceWithoutAVisibleTabGivesTheKeysToTheSidebarsList) {
    Gtk::Window& window = controller->window();
    const UUID first = browser->activeSpace().id;
    browser->createSpace("Second", std::nullopt, SpaceColor::green, std::nullopt);
    browser->switchToSpace(first);
    ASSERT_TRUE(runUntil([&] { return pageHasFocus(); }));

    ASSERT_TRUE(pressKeyOn(GTK_NATIVE(window.gobj()), GDK_KEY_2, false, false, true));
    ASSERT_TRUE(runUntil([&] { return browser->activeSpace().id != first; }));
    auto inSidebar = [&] {
        Gtk::Widget* focus = window.get_focus();
        return focus && focus->is_ancestor(controller->sidebar()) && focus->has_visible_focus();
    };
    ASSERT_TRUE(runUntil(inSidebar)) << "the focus is on "
                                     << (window.get_focus() ? G_OBJECT_TYPE_NAME(window.get_focus()->gobj())
                                                            : "nothing");
    EXPECT_EQ(std::string(window.get_focus()->get_tooltip_text()), "New Tab (Ctrl+T)");
    ASSERT_TRUE(pressKey(window.gobj(), GDK_KEY_Return));
    EXPECT_TRUE(runUntil([&] { return controller->commandBar().commandBar() != nullptr; }));

    // Escape closes the Command Bar and hands the keys back to the list, not to the top row's menu button.
    ASSERT_TRUE(pressKey(window.gobj(), GDK_KEY_Escape));
    ASSERT_TRUE(runUntil([&] { return controller->commandBar().commandBar() == nullptr; }));
    EXPECT_TRUE(runUntil([&] {
        Gtk::Widget* focus = window.get_focus();
        return focus && focus->get_tooltip_text() == "New Tab (Ctrl+T)";
    })) << "the focus is on "
        << (window.get_focus() ? G_OBJECT_TYPE_NAME(window.get_focus()->gobj()) : "nothing");
    EXPECT_FALSE(controller->sidebar().primaryMenuButton().has_focus());
}

// Every popover of the sidebar, opened from its button with Space and closed
// with Escape, gives the keys back to the page: left on its button, the next
// Space would only open it again. Settings closed afterwards finds the page too.
TEST_F(FocusReturnTest, ThePopoversOfTheSidebarClosedWithEscapeGiveTheKeysBackToThePage) {
    Gtk::Window& window = controller->window();
    SidebarView& sidebar = controller->sidebar();
    auto* extensionsBar = childWidget<ExtensionsBar>(sidebar.slot(SidebarView::Slot::extensionsBar));
    ASSERT_NE(extensionsBar, nullptr);
    // The Site Info button shows once the page's site is known.
    ASSERT_TRUE(runUntil([&] { return sidebar.shownSiteInfo() || findSiteInfoButton(); }));
    struct Opener {
        std::string name;
        Gtk::Widget* button;
        std::function<Gtk::Widget*()> popover;
    };
    const std::vector<Opener> openers = {
        {"Downloads", childWidget<DownloadsButton>(sidebar.slot(SidebarView::Slot::downloadsButton)),
         [&] { return childWidget<DownloadsButton>(sidebar.slot(SidebarView::Slot::downloadsButton))->get_popover(); }},
        {"Reminders", childWidget<RemindersButton>(sidebar.slot(SidebarView::Slot::remindersButton)),
         [&] { return childWidget<RemindersButton>(sidebar.slot(SidebarView::Slot::remindersButton))->get_popover(); }},
        {"Archive", &sidebar.archiveButton(), [&] { return &sidebar.archivePopover(); }},
        {"Site Info", findSiteInfoButton(),
         [&]() -> Gtk::Widget* {
             Gtk::Widget* shown = sidebar.shownSiteInfo();
             return shown ? shown->get_ancestor(GTK_TYPE_POPOVER) : nullptr;
         }},
        {"Extensions", &extensionsBar->menuButton(), [&] { return extensionsBar->menuButton().get_popover(); }},
    };
    for (const Opener& opener : openers) {
        SCOPED_TRACE(opener.name);
        ASSERT_NE(opener.button, nullptr);
        // A menu button hands the focus to the button inside it.
        auto onButton = [&] {
            Gtk::Widget* focus = window.get_focus();
            return focus && (focus == opener.button || focus->is_ancestor(*opener.button));
        };
        opener.button->grab_focus();
        ASSERT_TRUE(runUntil(onButton));
        ASSERT_TRUE(pressKey(window.gobj(), GDK_KEY_space));
        Gtk::Widget* popover = nullptr;
        ASSERT_TRUE(runUntil([&] { return (popover = opener.popover()) && popover->get_mapped(); }));
        ASSERT_TRUE(pressKeyOn(GTK_NATIVE(popover->gobj()), GDK_KEY_Escape));
        ASSERT_TRUE(runUntil([&] { return !popover->get_visible(); }));
        ASSERT_TRUE(pressKey(window.gobj(), GDK_KEY_Shift_L));
        EXPECT_TRUE(runUntil([&] { return pageHasFocus(); }));
        EXPECT_FALSE(onButton());
    }

    // Settings, opened and closed after them, leaves the keys on the page too.
    ASSERT_TRUE(pressKey(window.gobj(), GDK_KEY_comma, false, true));
    ASSERT_TRUE(runUntil([&] { return panels->settings() && panels->settings()->window().get_mapped(); }));
    closeSettingsWithEscape();
    EXPECT_TRUE(runUntil([&] { return pageHasFocus(); }));
}

// Print closed with Escape leaves no warning behind, and the page has the keys again.
TEST_F(FocusReturnTest, PrintClosedWithEscapeGivesTheKeysBackWithoutAWarning) {
    // Every domain's warnings and criticals, the toolkit's and the object system's, while the test runs.
    struct Warnings {
        std::vector<std::string> seen;
        GLogFunc before = g_log_set_default_handler(
            [](const char* domain, GLogLevelFlags level, const char* message, gpointer into) {
                if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
                    static_cast<Warnings*>(into)->seen.push_back(std::string(domain ? domain : "") + ": " + message);
            },
            this);
        ~Warnings() { g_log_set_default_handler(before, nullptr); }
    } warnings;
    auto printDialog = [] {
        auto shown = shownToplevels(GTK_TYPE_PRINT_UNIX_DIALOG);
        return shown.empty() ? nullptr : shown.front();
    };
    // Watched from a source of its own: a dialog that runs a loop of its own
    // would keep a wait in the test from ever returning.
    bool escaped = false;
    sigc::connection watch = Glib::signal_timeout().connect(
        [&] {
            GtkWindow* dialog = printDialog();
            if (!dialog || !gtk_widget_get_mapped(GTK_WIDGET(dialog))) return true;
            escaped = pressKeyOn(GTK_NATIVE(dialog), GDK_KEY_Escape);
            return false;
        },
        50);
    Gtk::Window& window = controller->window();
    controller->webContent().focusPage();
    ASSERT_TRUE(pressKey(window.gobj(), GDK_KEY_p, false, true));
    EXPECT_TRUE(runUntil([&] { return escaped && !printDialog(); }, std::chrono::seconds(30)));
    watch.disconnect();
    // The window manager hands the keyboard back to the browser window.
    ASSERT_TRUE(pressKey(window.gobj(), GDK_KEY_Shift_L));
    EXPECT_TRUE(runUntil([&] { return pageHasFocus(); }));
    EXPECT_EQ(warnings.seen, std::vector<std::string>{});
}

// Ctrl+. is Stop: the engine's emoji chooser never takes it from the window,
// also while the page has nothing to stop, and the next key reaches the page.
TEST_F(FocusReturnTest, CtrlPeriodNeverOpensTheEmojiChooserOverThePage) {
    Gtk::Window& window = controller->window();
    controller->webContent().focusPage();
    ASSERT_TRUE(runUntil([&] { return pageHasFocus(); }));
    ASSERT_EQ(pageResult(page(), "document.getElementById('i').focus(); return document.activeElement.id;"), "i");
    ASSERT_TRUE(pressKey(window.gobj(), GDK_KEY_period, false, true));
    ASSERT_TRUE(pressKey(window.gobj(), GDK_KEY_x));
    auto chooserShown = [&] {
        return findWidget(GTK_WIDGET(window.gobj()), [](GtkWidget* widget) {
                   return GTK_IS_EMOJI_CHOOSER(widget) && gtk_widget_get_mapped(widget);
               }) != nullptr;
    };
    ASSERT_TRUE(runUntil(
        [&] { return chooserShown() || pageResult(page(), "return document.getElementById('i').value;") == "x"; }));
    EXPECT_FALSE(chooserShown());
}

}  // namespace
}  // namespace korvalin::guitest
