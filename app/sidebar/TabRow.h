#pragma once

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>

#include "model/Reminder.h"
#include "model/SpaceColor.h"
#include "model/Tab.h"
#include "sidebar/SidebarRowBase.h"

namespace korvalin {

class FaviconLoader;
class FaviconView;
class ReminderBell;

// What a tab row shows; the sidebar makes it afresh from the store each time.
struct TabRowData {
    Tab tab;
    bool isVisible = false;
    bool isPickedForSplit = false;
    bool isLoaded = false;
    // How many picked tabs a split would join, when this row offers it.
    std::optional<int> splitCount;
    std::optional<Reminder> reminder;
    bool isPrivate = false;
    SpaceColor color = SpaceColor::blue;

    const UUID& itemID() const { return tab.id; }
    friend bool operator==(const TabRowData&, const TabRowData&) = default;
};

// What a tab row's clicks, buttons and menu entries ask of the sidebar.
struct TabRowActions {
    std::function<void(bool withCtrl)> show;
    std::function<void()> close;
    std::function<void()> togglePinned;
    std::function<void()> toggleReminder;
    std::function<void()> removeReminder;
    std::function<void()> addToFavorites;
    std::function<void()> resetToHome;
    std::function<void()> split;
    // An item dropped on the row: above it, or into a split with it.
    std::function<void(const UUID& id)> drop;
    std::function<void(const UUID& id)> dropToSplit;
};

// The row of one lone tab. Keeps its hover state while its tab stays in the
// same section; it never changes the model itself.
class TabRow : public SidebarRowBase<TabRowData, TabRowActions> {
public:
    TabRow(TabRowData data, TabRowActions actions, std::shared_ptr<FaviconLoader> favicons);
    ~TabRow() override;

    // What a click on the row outside its buttons does.
    void click(bool withCtrl) { actions_.show(withCtrl); }

private:
    void refresh() override;

    FaviconView* favicon_;
    Gtk::Label title_;
    Gtk::Button* resetButton_;
    ReminderBell* bell_;
    Gtk::Button* closeButton_;
};

}  // namespace korvalin
