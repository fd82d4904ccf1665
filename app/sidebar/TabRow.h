#pragma once

#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>

#include "model/Reminder.h"
#include "model/SpaceColor.h"
#include "model/Tab.h"
#include "sidebar/ContextMenu.h"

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
class TabRow : public Gtk::Box {
public:
    TabRow(TabRowData data, TabRowActions actions, std::shared_ptr<FaviconLoader> favicons);
    ~TabRow() override;

    void update(TabRowData data);
    // Shows another item, or the same one again: a recycled row takes the item's actions too.
    void bind(TabRowData data, TabRowActions actions);
    const TabRowData& data() const { return data_; }
    bool isHovered() const { return isHovered_; }
    // What a click on the row outside its buttons does.
    void click(bool withCtrl) { actions_.show(withCtrl); }
    // What the pointer's entering and leaving the row do.
    void setHovered(bool hovered);

private:
    void refresh();

    TabRowData data_;
    TabRowActions actions_;
    bool isHovered_ = false;
    FaviconView* favicon_;
    Gtk::Label title_;
    Gtk::Button* resetButton_;
    ReminderBell* bell_;
    Gtk::Button* closeButton_;
    ContextMenu menu_;
    Glib::RefPtr<Gio::SimpleActionGroup> menuActions_;
};

}  // namespace korvalin
