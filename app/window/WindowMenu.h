#pragma once

#include <giomm/actionmap.h>

#include "common/MainMenu.h"
#include "common/MenuValidation.h"

namespace korvalin {

// One window's copy of the main menu, kept in step with that window's store:
// enabled commands, the titles that follow it and the list of its Spaces.
class WindowMenu {
public:
    explicit WindowMenu(bool looksForUpdates);
    WindowMenu(const WindowMenu&) = delete;
    WindowMenu& operator=(const WindowMenu&) = delete;

    Glib::RefPtr<Gio::MenuModel> model() const { return model_.menu; }
    // Sets the window's actions and the menu's items as `menu` says; only what changed is touched.
    void apply(const MenuValidation& menu, Gio::ActionMap& actions);
    // The open browser windows, the last section of the Window submenu.
    void listWindows(const std::vector<std::string>& titles);

private:
    void retitle(const std::string& action, const std::string& title);
    void listSpaces(const std::vector<SpaceMenuItem>& spaces);

    MainMenu::Model model_;
    std::map<std::string, MenuEntry> entries_;
    std::optional<MenuValidation> shown_;
};

}  // namespace korvalin
