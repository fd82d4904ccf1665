#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "downloads/DownloadRow.h"
#include "downloads/DownloadsButton.h"
#include "downloads/DownloadsView.h"
#include "extensionviews/ExtensionsBar.h"
#include "extensionviews/ExtensionsMenu.h"
#include "gui/AccessibilityTree.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/WidgetSearch.h"
#include "platform/GioAppLookup.h"
#include "platform/UserDefaults.h"
#include "reminders/ReminderRow.h"
#include "reminders/RemindersButton.h"
#include "reminders/RemindersView.h"
#include "shell/DefaultBrowser.h"
#include "shell/SettingsView.h"
#include "support/ExtensionPackages.h"
#include "sidebar/ArchiveView.h"
#include "sidebar/ArchivedItemRow.h"
#include "sidebar/FavoriteTile.h"
#include "sidebar/FavoritesGrid.h"
#include "sidebar/SpaceIcon.h"
#include "sidebar/TabRow.h"
#include "web/FindBar.h"
#include "web/PaneView.h"
#include "window/CommandBarHost.h"
#include "window/CommandBarView.h"
#include "window/SpaceEditor.h"
// Last: the X headers it brings define words the sources above use as names.
#include "gui/KeyPresses.h"

// What a screen reader finds in the windows, read from the accessibility bus
// as a reader in another process reads it: every control it can move to has a
// name of its own in the words the window shows, and a role that says what it is.
namespace korvalin::guitest {
namespace {

using korvalin::fixtures::url;

// The toolkit names an unnamed control after its class ("GtkImage",
// "gtkmm__GtkMenuButton"), or after its parts' classes, which is no name a
// user could recognise.
bool hasOwnName(const AccessibleElement& element) {
    std::istringstream words(element.name);
    std::string word;
    bool any = false;
    while (words >> word) {
        if (g_type_from_name(word.c_str()) != 0) return false;
        any = true;
    }
    return any;
}

// Roles of plain containers and pictures: a control read as one is not told as what it is.
bool hasControlRole(const AccessibleElement& element) {
    static const std::set<std::string> containers{"filler", "panel", "unknown", "invalid", "image", "redundant object"};
    return !containers.contains(element.role);
}

class AccessibleNamesTest : public BrowserWindowTest {
protected:
    // The tree now, or a failed test.
    AccessibleElement read() {
        std::string failure;
        std::optional<AccessibleElement> tree = readAccessibilityTree(failure);
        if (!tree) ADD_FAILURE() << failure;
        return tree ? *tree : AccessibleElement{};
    }

    // Every control a reader can reach that has no name or no fitting role, as paths.
    static std::vector<std::string> faults(const AccessibleElement& tree) {
        // Lists and their scrollers pass the focus on to their rows, which are the stops.
        // A list is still told by its name as the reader enters it.
        static const std::set<std::string> passOn{"scroll pane", "viewport"};
        static const std::set<std::string> lists{"list", "list box"};
        std::vector<std::string> found;
        for (const FoundElement& each : findAccessible(tree, [](const AccessibleElement& element) {
                 if (lists.contains(element.role) && !element.children.empty())
                     return element.isShown && !hasOwnName(element);
                 if (passOn.contains(element.role) && !element.children.empty()) return false;
                 // The page's view, one Tab stop whose document the engine tells, keeps the
                 // engine's role; it is named after its page.
                 if (element.role == "filler" && element.isReachable()) return !hasOwnName(element);
                 return element.isReachable() && (!hasOwnName(element) || !hasControlRole(element));
             }))
            found.push_back(each.path);
        return found;
    }

    // The one shown element of that role and name, or a failure.
    static const AccessibleElement* shown(const AccessibleElement& tree, const std::string& role,
                                          const std::string& name,
                                          const std::optional<std::string>& description = std::nullopt) {
        auto found = findAccessible(tree, [&](const AccessibleElement& element) {
            return element.role == role && element.name == name && element.isShown &&
                   (!description || element.description == *description);
        });
        if (found.size() != 1) {
            ADD_FAILURE() << found.size() << " shown " << role << " named '" << name << "'";
            return nullptr;
        }
        return found.front().element;
    }

    static std::vector<std::string> shownNames(const AccessibleElement& tree, const std::string& role) {
        std::vector<std::string> names;
        for (const FoundElement& each : findAccessible(
                 tree, [&](const AccessibleElement& element) { return element.role == role && element.isShown; }))
            names.push_back(each.element->name);
        return names;
    }
};

// The main window: the top row, the address field, Favorites, pinned and
// unpinned rows, a split, the bottom bar and the Space icons.
TEST_F(AccessibleNamesTest, EveryControlOfTheMainWindowIsNamedAfterWhatItShows) {
    LocalServer server{std::map<std::string, Resource>{{"/shown", {"<title>Release Notes</title><p>Notes</p>"}}}};
    open();
    const UUID inbox = browser->openTab(url("http://127.0.0.1:9/inbox"));
    browser->tabTitleDidChange(inbox, "(3) Inbox");
    browser->addToFavorites(inbox);
    const UUID pinned = browser->openTab(url("http://127.0.0.1:9/pinned"));
    browser->tabTitleDidChange(pinned, "Team Calendar");
    browser->pinTab(pinned);
    browser->setReminder(pinned);
    const UUID left = browser->openTab(url("http://127.0.0.1:9/left"));
    const UUID right = browser->openTab(url("http://127.0.0.1:9/right"));
    browser->createSplit({left, right});
    const UUID shownTab = browser->openTab(*URL::parse(server.url("/shown")));
    browser->tabTitleDidChange(shownTab, "Release Notes");
    const UUID first = browser->activeSpace().id;
    const UUID second = browser->createSpace("Garden", std::nullopt, SpaceColor::green, std::nullopt);
    browser->switchToSpace(second);
    const UUID secondTab = browser->openTab(url("http://127.0.0.1:9/seeds"));
    browser->tabTitleDidChange(secondTab, "Seed Catalogue");
    browser->switchToSpace(first);
    browser->showTab(shownTab);
    BrowserWindowController& window = makeRealWindow();
    SidebarView& sidebar = window.sidebar();
    ASSERT_TRUE(runUntil([&] { return sidebar.tabRow(shownTab) && sidebar.tabRow(shownTab)->get_mapped(); }));
    ASSERT_TRUE(runUntil([&] {
        auto pane = window.webContent().panes().find(shownTab);
        if (pane == window.webContent().panes().end()) return false;
        const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(pane->second->webView()));
        return title && std::string(title) == "Release Notes";
    }));

    AccessibleElement tree = read();
    EXPECT_EQ(faults(tree), std::vector<std::string>{}) << describe(tree);
    for (const char* name :
         {"Back", "Forward", "Main Menu", "New Tab", "Archive", "Downloads", "Reminders", "New Space", "Extensions"})
        EXPECT_FALSE(findAccessible(tree, [&](const AccessibleElement& e) { return e.name == name; }).empty()) << name;

    // A row says its tab's title and the states it shows; the shown tab is selected.
    if (const auto* row = shown(tree, "page tab", "Team Calendar")) {
        EXPECT_NE(row->description.find("Pinned"), std::string::npos) << row->description;
        EXPECT_NE(row->description.find("Reminder "), std::string::npos) << row->description;
        EXPECT_FALSE(row->is("selected"));
    }
    if (const auto* row = shown(tree, "page tab", "Release Notes")) {
        EXPECT_TRUE(row->is("selected"));
    }
    // The page's view, a Tab stop, is named after its page.
    EXPECT_TRUE(shown(tree, "filler", "Release Notes"));
    // A tile says its Favorite's title and unread count; a Space icon is a button named after its Space.
    if (const auto* tile = shown(tree, "page tab", "(3) Inbox")) {
        EXPECT_EQ(tile->description, "3 unread");
    }
    if (const auto* icon = shown(tree, "push button", "Garden")) {
        EXPECT_FALSE(icon->is("pressed"));
    }

    // Rows made for one Space are told again for the next one's tabs, and a
    // title that changes is told anew.
    browser->tabTitleDidChange(inbox, "(5) Inbox");
    browser->switchToSpace(second);
    ASSERT_TRUE(runUntil([&] { return sidebar.tabRow(secondTab) && sidebar.tabRow(secondTab)->get_mapped(); }));
    tree = read();
    EXPECT_EQ(faults(tree), std::vector<std::string>{}) << describe(tree);
    EXPECT_EQ(shownNames(tree, "page tab"), (std::vector<std::string>{"(5) Inbox", "Seed Catalogue"}));
    if (const auto* icon = shown(tree, "push button", "Garden")) {
        EXPECT_TRUE(icon->is("pressed"));
    }
}

// The Command Bar's field and the highlighted result, which moves with the
// arrows while the field keeps the focus; the Find bar's field and buttons.
TEST_F(AccessibleNamesTest, TheCommandBarTellsItsHighlightedResultAndTheFindBarIsNamed) {
    open();
    const UUID harbour = browser->openTab(url("http://127.0.0.1:9/harbour"));
    browser->tabTitleDidChange(harbour, "Harbour Lights");
    const UUID other = browser->openTab(url("http://127.0.0.1:9/other"));
    browser->showTab(other);
    BrowserWindowController& window = makeRealWindow();
    ASSERT_TRUE(runUntil([&] { return window.sidebar().get_mapped(); }));

    // The Find bar belongs to the focused tab's page, which comes a moment after the window.
    ASSERT_TRUE(runUntil([&] { return window.webContent().focusedFinder() != nullptr; }));
    window.webContent().focusedFinder()->show();
    ASSERT_TRUE(runUntil([&] {
        auto* findBar = findWidget<FindBar>(window.window());
        return findBar && findBar->get_mapped();
    }));
    window.window().activate_action("win.new-tab");
    CommandBarView* bar = window.commandBar().commandBar();
    ASSERT_NE(bar, nullptr);
    bar->field().set_text("harbour lig");
    // The typed text's own row comes first; Down moves the highlight to the open tab.
    auto tabAt = [&] {
        const std::vector<CommandBarPick> picks = bar->model().picks();
        auto tab = std::find_if(picks.begin(), picks.end(),
                                [](const CommandBarPick& pick) { return std::holds_alternative<Tab>(pick.value); });
        return tab == picks.end() ? -1 : static_cast<int>(tab - picks.begin());
    };
    ASSERT_TRUE(runUntil([&] { return tabAt() > 0 && bar->field().get_mapped(); }));
    while (bar->model().selection() < tabAt()) {
        const int before = bar->model().selection();
        ASSERT_TRUE(pressKey(GTK_WINDOW(window.window().gobj()), GDK_KEY_Down));
        ASSERT_TRUE(runUntil([&] { return bar->model().selection() > before; }));
    }

    AccessibleElement tree = read();
    EXPECT_EQ(faults(tree), std::vector<std::string>{}) << describe(tree);
    if (const auto* field = shown(tree, "text", "Search or enter URL")) {
        EXPECT_EQ(field->description, "Harbour Lights");
    }
    std::vector<std::string> highlighted;
    for (const FoundElement& each : findAccessible(tree, [](const AccessibleElement& element) {
             return element.is("selected") && element.isShown && element.role != "page tab";
         }))
        highlighted.push_back(each.element->name);
    EXPECT_EQ(highlighted, std::vector<std::string>{"Harbour Lights"});
    EXPECT_TRUE(shown(tree, "text", "Find in Page"));
}

// Settings, a window of its own.
TEST_F(AccessibleNamesTest, EveryControlOfSettingsIsNamed) {
    open();
    browser->createProfile("Work");
    UserDefaults defaults(folder / "preferences.ini");
    GioAppLookup apps;
    DefaultBrowser status(apps);
    makeHiddenWindow();
    SettingsView settings(*browser, *downloads, status, defaults, [](const UUID&) {});
    settings.present();
    ASSERT_TRUE(runUntil([&] { return settings.window().get_mapped(); }));

    AccessibleElement tree = read();
    EXPECT_EQ(faults(tree), std::vector<std::string>{}) << describe(tree);
    // Each group's list is named after the group, also one that holds no row yet.
    for (const FoundElement& each : findAccessible(tree, [](const AccessibleElement& element) {
             return (element.role == "list" || element.role == "list box") && element.isShown;
         }))
        EXPECT_TRUE(hasOwnName(*each.element)) << each.path;
    // The search the window does not offer is not there for a reader either.
    EXPECT_TRUE(findAccessible(tree,
                               [](const AccessibleElement& element) {
                                   return element.role == "entry" && element.is("visible") && !hasOwnName(element);
                               })
                    .empty())
        << describe(tree);
    settings.window().close();
}

// The Space editor: its fields and the nine colour swatches, one of them chosen.
TEST_F(AccessibleNamesTest, TheSpaceEditorNamesItsFieldsAndSwatches) {
    open();
    makeRealWindow();
    controller->window().activate_action("win.new-space");
    SpaceEditor* editor = controller->spaceEditor().editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(runUntil([&] { return editor->nameField().get_mapped(); }));
    g_signal_emit_by_name(editor->colorSwatch(SpaceColor::orange).gobj(), "clicked");

    AccessibleElement tree = read();
    EXPECT_EQ(faults(tree), std::vector<std::string>{}) << describe(tree);
    EXPECT_EQ(shownNames(tree, "radio button"),
              (std::vector<std::string>{"Blue", "Purple", "Pink", "Red", "Orange", "Yellow", "Green", "Teal", "Gray"}));
    std::vector<std::string> checked;
    for (const FoundElement& each : findAccessible(tree, [](const AccessibleElement& element) {
             return element.role == "radio button" && element.is("checked");
         }))
        checked.push_back(each.element->name);
    EXPECT_EQ(checked, std::vector<std::string>{"Orange"});
    EXPECT_TRUE(shown(tree, "text", "Name"));
    EXPECT_TRUE(shown(tree, "text", "Emoji"));
}

// The Extensions menu: an extension's row, its pin and its menu are named
// after the extension, not after their classes.
TEST_F(AccessibleNamesTest, TheExtensionsMenuNamesItsRowsAndButtons) {
    open();
    const UUID id = *browser->installExtension("Page Painter", browser->activeSpace().profileID, {}, std::nullopt);
    testing::writePackage(AppPaths::under(folder / "App").dataFolder / "Extensions" / id.string(),
                          testing::fixturePackage(3));
    BrowserWindowController& window = makeRealWindow();
    auto* bar = findWidget<ExtensionsBar>(window.sidebar());
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(runUntil([&] { return bar->menuButton().get_mapped(); }));
    bar->menuButton().popup();
    ASSERT_TRUE(runUntil([&] { return bar->menu() && bar->menu()->get_mapped(); }));
    ASSERT_TRUE(runUntil([&] {
        return findWidget(GTK_WIDGET(bar->menu()->gobj()), [](GtkWidget* widget) {
                   return GTK_IS_LABEL(widget) && std::string(gtk_label_get_text(GTK_LABEL(widget))) == "Page Painter";
               }) != nullptr;
    }));

    AccessibleElement tree = read();
    EXPECT_EQ(faults(tree), std::vector<std::string>{}) << describe(tree);
    EXPECT_TRUE(shown(tree, "push button", "Page Painter"));
    EXPECT_TRUE(shown(tree, "push button", "Load Extension…"));
    bar->menuButton().popdown();
}

// The Archive and Downloads popovers, each with a few entries.
TEST_F(AccessibleNamesTest, TheArchiveAndDownloadsPopoversNameTheirRowsAndButtons) {
    open();
    const UUID closed = browser->openTab(url("https://closed.example/page"));
    browser->tabTitleDidChange(closed, "Closed Page");
    browser->closeTab(closed);
    const UUID gone = browser->openTab(url("https://gone.example/"));
    browser->closeTab(gone);
    browser->openTab(url("about:blank"));
    BrowserWindowController& window = makeRealWindow();
    SidebarView& sidebar = window.sidebar();
    ASSERT_TRUE(runUntil([&] { return sidebar.archiveButton().get_mapped(); }));

    g_signal_emit_by_name(sidebar.archiveButton().gobj(), "clicked");
    auto* archive = dynamic_cast<ArchiveView*>(sidebar.archivePopover().get_child());
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(runUntil([&] { return archive->row(closed) && archive->row(closed)->get_mapped(); }));
    AccessibleElement tree = read();
    EXPECT_EQ(faults(tree), std::vector<std::string>{}) << describe(tree);
    EXPECT_TRUE(shown(tree, "push button", "Closed Page"));
    sidebar.archivePopover().popdown();
    ASSERT_TRUE(runUntil([&] { return !sidebar.archivePopover().get_mapped(); }));

    const Download running = downloads->start("report.pdf", url("https://files.example/report.pdf"));
    const Download finished = downloads->start("photo.jpg", url("https://files.example/photo.jpg"));
    downloads->didFinish(finished.id);
    auto* button = childWidget<DownloadsButton>(sidebar.slot(SidebarView::Slot::downloadsButton));
    ASSERT_NE(button, nullptr);
    button->popup();
    ASSERT_TRUE(runUntil([&] {
        return button->view() && button->view()->row(running.id) && button->view()->row(running.id)->get_mapped();
    }));
    tree = read();
    EXPECT_EQ(faults(tree), std::vector<std::string>{}) << describe(tree);
    // The new download's toast has a Show in Folder of its own; the list's buttons say their file.
    EXPECT_TRUE(shown(tree, "push button", "Cancel Download", "report.pdf"));
    EXPECT_TRUE(shown(tree, "push button", "Show in Folder", "photo.jpg"));
    // Told as a dialog of its own, as the Archive is.
    EXPECT_TRUE(shown(tree, "dialog", "Downloads"));
    button->popdown();
    ASSERT_TRUE(runUntil([&] { return !button->get_popover()->get_mapped(); }));

    // A reminder's entry is a button named after its tab, its time left after.
    const UUID reminded = browser->openTab(url("https://later.example/"));
    browser->tabTitleDidChange(reminded, "Read Later");
    browser->setReminder(reminded);
    auto* reminders = childWidget<RemindersButton>(sidebar.slot(SidebarView::Slot::remindersButton));
    ASSERT_NE(reminders, nullptr);
    reminders->popup();
    ASSERT_TRUE(runUntil([&] {
        return reminders->view() && !reminders->view()->rows().empty() &&
               reminders->view()->rows().front()->get_mapped();
    }));
    tree = read();
    EXPECT_EQ(faults(tree), std::vector<std::string>{}) << describe(tree);
    EXPECT_TRUE(shown(tree, "dialog", "Reminders"));
    EXPECT_TRUE(shown(tree, "push button", "Read Later"));
}

}  // namespace
}  // namespace korvalin::guitest
