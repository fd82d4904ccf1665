/*
 * Holds the menu as one table and derives the rest from it: the menu model, the accelerators and
 * the lookup of a key press. build() turns the nested sections into Gio menus and notes where each
 * command lies, while forEachEntry() walks the same table for the keys. Both identify a command by
 * its detailed action name, so a command added to the table needs no second registration here.
 */
#include "common/MainMenu.h"

#include "common/GObjectRef.h"

#include <gtkmm/application.h>

namespace korvalin {

namespace {

// Makes an entry without target or submenu; entries that need either are written out as MenuEntry.
MenuEntry command(std::string title, std::string action, std::vector<std::string> keys = {}) {
    return MenuEntry{std::move(title), std::move(action), std::nullopt, std::move(keys), {}};
}

MenuSection section(std::vector<MenuEntry> entries) {
    return MenuSection{std::move(entries)};
}

// "Space 1" … "Space 9" on Alt+1 … Alt+9; each window names them after its Spaces.
MenuSection spaceItems() {
    MenuSection items;
    for (int n = 1; n <= 9; ++n) {
        std::string digit = std::to_string(n);
        // Titles and keys count from 1 but targets from 0: "Space 3" on Alt+3 carries target 2, so
        // its detailed action is "win.switch-to-space(2)".
        items.entries.push_back(MenuEntry{"Space " + digit, "win.switch-to-space", n - 1, {"<Alt>" + digit}, {}});
    }
    return items;
}

// Visits an entry before those of its submenu, in the order the menu shows them; shortcutAction
// relies on this to find the first match. Submenu headings are visited too, with an empty action
// and no keys.
void forEachEntry(const std::vector<MenuSection>& sections, const std::function<void(const MenuEntry&)>& visit) {
    for (const MenuSection& each : sections)
        for (const MenuEntry& entry : each.entries) {
            visit(entry);
            forEachEntry(entry.submenu, visit);
        }
}

void forEachEntry(const std::vector<MenuGroup>& groups, const std::function<void(const MenuEntry&)>& visit) {
    for (const MenuGroup& group : groups) forEachEntry(group.sections, visit);
}

// Each section becomes a menu of its own, appended to the result, which is what makes GTK draw
// separators between them. `places` is filled along the way and shared with the submenus, so one
// map covers the whole tree.
Glib::RefPtr<Gio::Menu> build(const std::vector<MenuSection>& sections, std::map<std::string, MainMenu::Place>& places) {
    auto menu = Gio::Menu::create();
    for (const MenuSection& each : sections) {
        auto part = Gio::Menu::create();
        for (const MenuEntry& entry : each.entries) {
            if (entry.submenu.empty()) {
                // The count is read before the append, so it is the index the new item gets: 0 for
                // the first in its section. Indexes count within the section, not the whole menu,
                // and adding or removing an item shifts those after it. Two entries with the same
                // detailed action would leave only the later place.
                places[MainMenu::detailedAction(entry)] = {part, part->get_n_items()};
                part->append_item(MainMenu::item(entry, entry.title));
            } else {
                // A submenu heading has no action to be found by, so only the commands inside it
                // get a place.
                part->append_submenu(entry.title, build(entry.submenu, places));
            }
        }
        menu->append_section(part);
    }
    return menu;
}

}  // namespace

// Builds a fresh table on each call. Groups become top-level submenus and sections the parts
// between separators. The order also decides which command wins if two share a key, as
// shortcutAction takes the first.
std::vector<MenuGroup> MainMenu::table(bool looksForUpdates) {
    MenuSection about = section({command("About Korvalin", "app.about")});
    // Appended to the section with the About item, so leaving it out doesn't leave an empty
    // section behind.
    if (looksForUpdates) about.entries.push_back(command("Check for Updates…", "app.check-for-updates"));
    return {
        {"Korvalin",
         {about,
          section({command("Settings…", "app.settings", {"<Control>comma"})}),
          section({command("Quit Korvalin", "app.quit", {"<Control>q"})})}},
        {"File",
         {section({command("New Tab", "win.new-tab", {"<Control>t"}),
                   command("New Private Window", "app.new-private-window", {"<Shift><Control>n"}),
                   command("Open Command Bar…", "win.show-command-bar", {"<Control>l"})}),
          section({command("Pin Tab", "win.toggle-pinned", {"<Control>d"}),
                   command("Remind Me", "win.toggle-reminder", {"<Shift><Control>r"}),
                   command("Close Tab", "win.close-tab", {"<Control>w"}),
                   command("Restore Archived Tab", "win.restore-last-archived-item", {"<Shift><Control>t"}),
                   command("Close Window", "win.close-window", {"<Shift><Control>w"})}),
          section({command("Load Extension…", "win.load-extension"),
                   command("Add from Chrome Web Store…", "win.add-extension-from-chrome-web-store"),
                   command("Add This Extension", "win.add-extension-shown-in-focused-tab")}),
          section({command("Print…", "win.print-page", {"<Control>p"})})}},
        {"Edit",
         {section({command("Undo", "win.undo", {"<Control>z"}), command("Redo", "win.redo", {"<Shift><Control>z"})}),
          section({command("Cut", "win.cut", {"<Control>x"}), command("Copy", "win.copy", {"<Control>c"}),
                   command("Paste", "win.paste", {"<Control>v"}),
                   command("Select All", "win.select-all", {"<Control>a"})}),
          section({command("Copy URL", "win.copy-url", {"<Shift><Control>c"})}),
          section({MenuEntry{"Find",
                             "",
                             std::nullopt,
                             {},
                             {section({command("Find…", "win.show-find-bar", {"<Control>f"}),
                                       command("Find Next", "win.find-next", {"<Control>g"}),
                                       command("Find Previous", "win.find-previous", {"<Shift><Control>g"}),
                                       command("Use Selection for Find", "win.use-selection-for-find",
                                               {"<Control>e"})})}}})}},
        {"View",
         {section({command("Toggle Sidebar", "win.toggle-sidebar", {"<Control>s"}),
                   command("Reload", "win.reload", {"<Control>r", "F5"}),
                   command("Stop", "win.stop-loading", {"<Control>period"})}),
          // Shift+Alt+= is what a US keyboard sends for Alt++, hence the alternate.
          // Ctrl+Alt+arrows switch workspaces on the common desktops and never reach the window.
          section({command("Split with New Tab", "win.split-with-new-tab", {"<Shift><Alt>equal", "<Shift><Alt>plus"}),
                   command("Focus Pane Above", "win.focus-pane-above", {"<Shift><Alt>Up"}),
                   command("Focus Pane Below", "win.focus-pane-below", {"<Shift><Alt>Down"}),
                   command("Unsplit", "win.unsplit")}),
          section({command("Actual Size", "win.reset-zoom", {"<Control>0"}),
                   command("Zoom In", "win.zoom-in", {"<Control>plus", "<Control>equal"}),
                   command("Zoom Out", "win.zoom-out", {"<Control>minus"})}),
          // Ctrl+Alt+F opens the file manager on some desktops.
          section({command("Enter Full Screen", "win.toggle-full-screen", {"F11", "<Control><Alt>f"})})}},
        {"History",
         {section({command("Back", "win.go-back", {"<Control>bracketleft", "<Alt>Left"}),
                   command("Forward", "win.go-forward", {"<Control>bracketright", "<Alt>Right"})})}},
        {"Spaces",
         {section({command("New Space…", "win.new-space", {"<Control><Alt>n"})}),
          section({command("Next Space", "win.show-next-space", {"<Control><Alt>Page_Down"}),
                   command("Previous Space", "win.show-previous-space", {"<Control><Alt>Page_Up"})}),
          spaceItems()}},
        {"Window",
         {section({command("Minimize", "win.minimize", {"<Control>m"}), command("Zoom", "win.toggle-maximized")}),
          // Each window lists the open browser windows here.
          section({MenuEntry{"Korvalin", presentWindowAction, 0, {}, {}}})}},
    };
}

// The target is written in GVariant text form, where a bare number is a 32-bit integer. That
// agrees with the Variant<int> set in item(), so the accelerator and the menu item activate the
// action with the same parameter type.
std::string MainMenu::detailedAction(const MenuEntry& entry) {
    if (!entry.target) return entry.action;
    return entry.action + "(" + std::to_string(*entry.target) + ")";
}

Glib::RefPtr<Gio::MenuItem> MainMenu::item(const MenuEntry& entry, const std::string& title) {
    auto item = Gio::MenuItem::create(title, "");
    if (entry.target) {
        // The target is passed as a typed value, so the action must take a 32-bit integer as its
        // parameter.
        item->set_action_and_target(entry.action, Glib::Variant<int>::create(*entry.target));
    } else {
        item->set_action(entry.action);
    }
    return item;
}

MainMenu::Model MainMenu::make(bool looksForUpdates) {
    Model model{Gio::Menu::create(), {}};
    // All groups write into the same `places`, so a command can be found without knowing its
    // group.
    for (const MenuGroup& group : table(looksForUpdates))
        model.menu->append_submenu(group.title, build(group.sections, model.places));
    return model;
}

void MainMenu::setAccelerators(Gtk::Application& application, bool looksForUpdates) {
    forEachEntry(table(looksForUpdates), [&application](const MenuEntry& entry) {
        // Skips submenu headings, whose action is empty, as well as commands without keys.
        if (entry.keys.empty()) return;
        std::vector<Glib::ustring> keys(entry.keys.begin(), entry.keys.end());
        // The call replaces all accelerators of an action, so the keys of an entry are set
        // together and not one by one. With a target, the detailed name keeps Alt+1 and Alt+2
        // apart although both run "win.switch-to-space".
        application.set_accels_for_action(detailedAction(entry), keys);
    });
}

bool MainMenu::hasShortcut(GdkEvent* event) {
    // Key releases and events of other kinds are never shortcuts, and a null event is answered
    // with false.
    if (!event || gdk_event_get_event_type(event) != GDK_KEY_PRESS) return false;
    // A partial match fires an accelerator too when no exact one does.
    return shortcutAction([event](GtkShortcutTrigger* trigger) {
               return gtk_shortcut_trigger_trigger(trigger, event, FALSE) != GDK_KEY_MATCH_NONE;
           })
        .has_value();
}

// Tries alternates like the first key: a trigger for F5 finds "win.reload", though Ctrl+R is
// listed before it. The caller supplies the matching rule, so the search itself needs no event.
std::optional<std::string> MainMenu::shortcutAction(const std::function<bool(GtkShortcutTrigger*)>& fires) {
    std::optional<std::string> found;
    // Keys do not depend on the update feed: its item has none.
    forEachEntry(table(true), [&](const MenuEntry& entry) {
        for (const std::string& key : entry.keys) {
            // The walk can't be stopped from inside, so later entries return here and the first
            // match stands.
            if (found) return;
            // Parsing gives a reference the caller owns, or null for a string GTK can't read; such
            // a key is skipped.
            auto trigger = GObjectRef<GtkShortcutTrigger>::adopt(gtk_shortcut_trigger_parse_string(key.c_str()));
            if (!trigger) continue;
            if (fires(trigger.get())) found = detailedAction(entry);
        }
    });
    return found;
}

}  // namespace korvalin
