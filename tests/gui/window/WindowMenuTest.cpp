/*
 * Checks the window's menu from two sides: the labels its model holds for an action, and what
 * happens when that action is activated. The window tests share a fixture that serves one page,
 * opens it in a real window and waits for its title. Labels and clipboard contents are polled
 * while the main loop runs, since they may change some time after the action. The last test checks
 * keyboard shortcuts on an application object of its own, without a window.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/MainMenu.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "window/CommandBarHost.h"
#include "window/CommandBarView.h"

namespace korvalin::guitest {
namespace {

// The labels of the items that run `action`, anywhere in the menu, in order.
void collectLabels(GMenuModel* model, const std::string& action, std::vector<std::string>& labels) {
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        char* itemAction = nullptr;
        char* label = nullptr;
        // The action attribute holds the name without its target, so "win.switch-to-space" matches
        // the item of each Space. Both strings are copies to be freed; `label` stays null when the
        // action differs, which g_free accepts.
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &itemAction) &&
            itemAction == action && g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label))
            labels.push_back(label);
        g_free(itemAction);
        g_free(label);
        // Items nest through sections and submenus. Each link comes back as a new reference,
        // released once its labels are collected; going down right after the item itself keeps the
        // labels in menu order.
        for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
            if (GMenuModel* inner = g_menu_model_get_item_link(model, i, link)) {
                collectLabels(inner, action, labels);
                g_object_unref(inner);
            }
        }
    }
}

std::string clipboardText(Gtk::Window& window) {
    struct Read {
        bool done = false;
        std::string text;
    } read;
    // GTK reads the clipboard asynchronously and reports to the callback from the main loop, so
    // the function runs the loop until `done` is set to return the text directly.
    gdk_clipboard_read_text_async(
        gtk_widget_get_clipboard(GTK_WIDGET(window.gobj())), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* read = static_cast<Read*>(data);
            char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
            // A failed read or a clipboard without text gives null, which becomes an empty string.
            read->text = text ? text : "";
            g_free(text);
            read->done = true;
        },
        &read);
    runUntil([&] { return read.done; });
    return read.text;
}

bool actionEnabled(Gtk::Window& window, const char* name) {
    // The window's own action map is asked, so the name goes without "win."; a name it doesn't
    // know counts as disabled.
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window.gobj()), name);
    return action && g_action_get_enabled(action);
}

class WindowMenuTest : public BrowserWindowTest {
protected:
    // A window showing one page of the local server, loaded.
    UUID openPage(LocalServer& server) {
        open();
        UUID tab = browser->openTab(*URL::parse(server.url("/quay")));
        makeRealWindow();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE(runUntil([&] { return browser->tab(tab)->pageTitle == "Quay"; }));
        return tab;
    }
    std::vector<std::string> labels(const std::string& action) {
        std::vector<std::string> found;
        collectLabels(controller->menu().model()->gobj(), action, found);
        return found;
    }
    std::optional<std::string> label(const std::string& action) {
        auto found = labels(action);
        // Without a matching item the result is nullopt, which equals no string, so a wait on a
        // label simply goes on.
        return found.empty() ? std::nullopt : std::optional<std::string>(found.front());
    }
    LocalServer server{std::map<std::string, Resource>{
        {"/quay", {"<html><head><title>Quay</title></head><body><p id=p>Harbour wall</p></body></html>"}}}};
};

TEST_F(WindowMenuTest, CopyURLPutsTheFocusedTabsAddressOnTheClipboard) {
    openPage(server);
    Gtk::Window& window = controller->window();
    // A known text put there first shows that the action replaced it.
    window.get_clipboard()->set_text("before");
    window.activate_action("win.copy-url");
    EXPECT_TRUE(runUntil([&] { return clipboardText(window) == server.url("/quay"); }));
}

TEST_F(WindowMenuTest, PinningTheTabRetitlesTheItemAndTheSpacesAreListed) {
    UUID tab = openPage(server);
    ASSERT_TRUE(runUntil([&] { return label("win.toggle-pinned") == "Pin Tab"; }));
    EXPECT_FALSE(actionEnabled(controller->window(), "unsplit"));
    EXPECT_FALSE(actionEnabled(controller->window(), "restore-last-archived-item"));
    controller->window().activate_action("win.toggle-pinned");
    EXPECT_TRUE(browser->isPinned(tab));
    EXPECT_TRUE(runUntil([&] { return label("win.toggle-pinned") == "Unpin Tab"; }));

    // The Spaces section names the Spaces, "_" kept as written.
    browser->createSpace("Home_Lab", std::nullopt, SpaceColor::green, std::nullopt);
    EXPECT_TRUE(runUntil([&] { return labels("win.switch-to-space").size() == 2; }));
    // GTK takes a single underscore in a menu label as the mark of a mnemonic, so the name is
    // doubled to "Home__Lab" to be drawn with one.
    EXPECT_EQ(labels("win.switch-to-space").back(), "Home__Lab");
    controller->window().activate_action("win.switch-to-space", Glib::Variant<int>::create(0));
    EXPECT_EQ(browser->activeSpace().id, browser->spaces()[0].id);
}

TEST_F(WindowMenuTest, CopyAndSelectAllGoToThePageOrTheFieldInFocus) {
    openPage(server);
    Gtk::Window& window = controller->window();
    GtkWidget* page = controller->webContent().panes().begin()->second->webView();
    // The edit actions follow the focus, so the page must hold it before they are activated.
    gtk_widget_grab_focus(page);
    window.get_clipboard()->set_text("before");
    window.activate_action("win.select-all");
    window.activate_action("win.copy");
    EXPECT_TRUE(runUntil([&] { return clipboardText(window) == "Harbour wall"; }));

    // A text field: the Command Bar's.
    window.activate_action("win.new-tab");
    CommandBarView* bar = controller->commandBar().commandBar();
    ASSERT_NE(bar, nullptr);
    bar->field().set_text("typed words");
    bar->field().grab_focus();
    window.activate_action("win.select-all");
    window.activate_action("win.copy");
    // The clipboard held "Harbour wall" until now, so this text can only have come from the field.
    EXPECT_TRUE(runUntil([&] { return clipboardText(window) == "typed words"; }));
}

// The application needs a display.
TEST(MainMenuKeys, GivesTheApplicationEveryKeyOfTheTable) {
    // NON_UNIQUE keeps the application from handing over to another running instance with the same
    // ID.
    auto application = Gtk::Application::create("io.korvalin.Browser.MenuTest", Gio::Application::Flags::NON_UNIQUE);
    MainMenu::setAccelerators(*application, false);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<Control>d", "win.toggle-pinned"},
        {"<Control>c", "win.copy"},
        {"<Shift><Alt>equal", "win.split-with-new-tab"},
        {"<Shift><Alt>plus", "win.split-with-new-tab"},
        {"<Control>equal", "win.zoom-in"},
        {"<Alt>5", "win.switch-to-space(4)"},
        {"<Control>q", "app.quit"},
    };
    // Comparing with a list of one also fails when a key runs a second action. The Space actions
    // count from zero, so Alt+5 belongs to `win.switch-to-space(4)`.
    for (const auto& [key, action] : cases)
        EXPECT_EQ(application->get_actions_for_accel(key), std::vector<Glib::ustring>{action}) << key;
    // The split's former key is Ctrl++ on a US keyboard, which is Zoom In's.
    EXPECT_TRUE(application->get_actions_for_accel("<Control><Shift>equal").empty());
}

}  // namespace
}  // namespace korvalin::guitest
