#pragma once

#include <giomm/menu.h>
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/MenuEntry.h"

namespace Gtk {
class Application;
}

namespace korvalin {

// The one table of the application's menu commands: titles, order,
// separators, actions and keys. Each window shows a menu built from it, the
// application's accelerators come from it, and it answers whether a key
// press is one of its keys.
class MainMenu {
public:
    MainMenu() = delete;

    // Presents the browser window listed at the target's index.
    static constexpr const char* presentWindowAction = "app.present-window";

    // "Check for Updates…" is there only when the program looks for updates.
    static std::vector<MenuGroup> table(bool looksForUpdates);

    // Where an item lies in a built menu, for retitling it.
    struct Place {
        Glib::RefPtr<Gio::Menu> section;
        int index = 0;
    };
    struct Model {
        Glib::RefPtr<Gio::Menu> menu;
        // By detailed action name ("win.toggle-pinned", "win.switch-to-space(2)").
        std::map<std::string, Place> places;
    };
    static Model make(bool looksForUpdates);
    // One menu item as the table describes it, with `title` in place of its own.
    static Glib::RefPtr<Gio::MenuItem> item(const MenuEntry& entry, const std::string& title);
    // "win.switch-to-space(2)" for an item with a target, else the action.
    static std::string detailedAction(const MenuEntry& entry);

    // Sets every key of the table for its action, once for the application, so
    // every window (private ones too) gets them.
    static void setAccelerators(Gtk::Application& application, bool looksForUpdates);

    // True when any key of the table matches the key press by GTK's own rule,
    // as an accelerator would fire; hidden alternates and disabled items count.
    static bool hasShortcut(GdkEvent* event);
    // The detailed action of the first item with a key whose trigger `fires`
    // says matches, in the menu's order; none when no key does.
    static std::optional<std::string> shortcutAction(const std::function<bool(GtkShortcutTrigger*)>& fires);
};

}  // namespace korvalin
