/*
 * Keeps the main menu in step with the window. The constructor builds the menu model and a map
 * from each detailed action to its table entry. apply() then sets the actions' enabled states and
 * the active Space, and rebuilds only the titles and Space list that differ from shown_, the state
 * it applied last. listWindows() refills its section on each call.
 */
#include "window/WindowMenu.h"

#include <giomm/simpleaction.h>

#include "window/MenuLabel.h"

namespace korvalin {

namespace {

constexpr const char* switchToSpace = "win.switch-to-space";
// The first of the table's Space items marks their section.
constexpr const char* firstSpaceItem = "win.switch-to-space(0)";
// The table's one window item marks the section of the window list.
constexpr const char* firstWindowItem = "app.present-window(0)";

void collect(const std::vector<MenuSection>& sections, std::map<std::string, MenuEntry>& entries) {
    for (const MenuSection& section : sections)
        for (const MenuEntry& entry : section.entries) {
            // The map keeps its own copy for retitle() to build from. When an action appears
            // twice, the first entry stays.
            if (!entry.action.empty()) entries.emplace(MainMenu::detailedAction(entry), entry);
            collect(entry.submenu, entries);
        }
}

}  // namespace

WindowMenu::WindowMenu(bool looksForUpdates) : model_(MainMenu::make(looksForUpdates)) {
    for (const MenuGroup& group : MainMenu::table(looksForUpdates)) collect(group.sections, entries_);
}

void WindowMenu::apply(const MenuValidation& menu, Gio::ActionMap& actions) {
    // Names that have no simple action in this map are passed over.
    for (const auto& [name, enabled] : menu.enabled)
        if (auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(actions.lookup_action(name)))
            action->set_enabled(enabled);
    // The active Space's item carries the mark: the action's state is its index.
    if (auto spaces = std::dynamic_pointer_cast<Gio::SimpleAction>(actions.lookup_action("switch-to-space"))) {
        // -1 matches no Space's index, so no item is marked when none is active.
        int active = -1;
        for (const SpaceMenuItem& space : menu.spaces)
            if (space.isActive) active = space.tag;
        spaces->set_state(Glib::Variant<int>::create(active));
    }
    // shown_ is empty on the first call, so each title and the Space list are set then whatever
    // they are.
    if (!shown_ || shown_->pinTitle != menu.pinTitle) retitle("win.toggle-pinned", menu.pinTitle);
    if (!shown_ || shown_->reminderTitle != menu.reminderTitle) retitle("win.toggle-reminder", menu.reminderTitle);
    if (!shown_ || shown_->addExtensionTitle != menu.addExtensionTitle)
        retitle("win.add-extension-shown-in-focused-tab", menu.addExtensionTitle);
    if (!shown_ || shown_->spaces != menu.spaces) listSpaces(menu.spaces);
    // Stored last, because the comparisons above need the earlier state.
    shown_ = menu;
}

void WindowMenu::retitle(const std::string& action, const std::string& title) {
    const MainMenu::Place& place = model_.places.at(action);
    // A menu model's item cannot be changed in place, so it is replaced. Putting the new one at
    // the same index keeps the places of its neighbours right.
    place.section->remove(place.index);
    place.section->insert_item(place.index, MainMenu::item(entries_.at(action), title));
}

void WindowMenu::listSpaces(const std::vector<SpaceMenuItem>& spaces) {
    // The table's nine items hold the keys; the menu lists one per Space.
    Glib::RefPtr<Gio::Menu> section = model_.places.at(firstSpaceItem).section;
    // The section object stays and only its items change, so the menu that holds it follows.
    section->remove_all();
    for (const SpaceMenuItem& space : spaces) {
        MenuEntry entry{"", switchToSpace, space.tag, {}, {}};
        section->append_item(MainMenu::item(entry, menuLabel(space.title)));
    }
}

void WindowMenu::listWindows(const std::vector<std::string>& titles) {
    Glib::RefPtr<Gio::Menu> section = model_.places.at(firstWindowItem).section;
    section->remove_all();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // The position becomes the action's target, so the titles must come in the order by which
        // that action counts windows.
        MenuEntry entry{"", MainMenu::presentWindowAction, static_cast<int>(i), {}, {}};
        section->append_item(MainMenu::item(entry, menuLabel(titles[i])));
    }
}

}  // namespace korvalin
