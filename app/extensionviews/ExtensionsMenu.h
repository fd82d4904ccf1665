#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "extensions/ChromeWebStore.h"
#include "model/Extension.h"

namespace korvalin {

class Browser;
class ExtensionIcon;
class WebExtensions;

// The extensions menu: a row per extension of the active Space's Profile
// (run, pin or unpin, settings and removal) and the entries that add
// extensions. Built afresh for each change; names are shown as plain text.
class ExtensionsMenu : public Gtk::Box {
public:
    using Close = std::function<void()>;
    using Remove = std::function<void(const Extension&)>;

    ExtensionsMenu(Browser& browser, WebExtensions& extensions, Close close, Remove remove);

    // Rebuilds the rows and entries from the store and the manager.
    void update();

    // The title of the entry that adds the extension shown in the focused
    // store page; none when it shows none or the Profile has it.
    static std::optional<std::string> addTitleForFocusedTab(
        const Browser& browser, const ChromeWebStore::Endpoints& store = ChromeWebStore::Endpoints::production());

private:
    Gtk::Widget* makeRow(const Extension& extension);
    Gtk::Widget* makeMoreMenu(const Extension& extension);
    void addEntry(const std::string& title, const char* action);
    bool isEnabled(const char* action);

    Browser& browser_;
    WebExtensions& extensions_;
    Close close_;
    Remove remove_;
};

}  // namespace korvalin
