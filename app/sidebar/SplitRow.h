#pragma once

#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "base/UUID.h"
#include "model/Reminder.h"
#include "model/SpaceColor.h"
#include "model/Split.h"
#include "sidebar/ContextMenu.h"

namespace korvalin {

class FaviconLoader;
class SplitMember;

// What a split row shows; the members' reminders are looked up by tab ID.
struct SplitRowData {
    Split split;
    bool isPinned = false;
    bool isVisible = false;
    std::map<UUID, Reminder> reminders;
    bool isPrivate = false;
    SpaceColor color = SpaceColor::blue;

    std::optional<Reminder> reminder(const UUID& ofTab) const;
    friend bool operator==(const SplitRowData&, const SplitRowData&) = default;
};

struct SplitRowActions {
    std::function<void(const UUID& tabID)> show;
    std::function<void(const UUID& tabID)> toggleReminder;
    std::function<void(const UUID& tabID)> removeReminder;
    std::function<void()> togglePinned;
    std::function<void()> unsplit;
    std::function<void()> close;
    // An item dropped on the row goes above it.
    std::function<void(const UUID& id)> drop;
};

// The row of one split: a drag handle and a strip of its members.
class SplitRow : public Gtk::Box {
public:
    SplitRow(SplitRowData data, SplitRowActions actions, std::shared_ptr<FaviconLoader> favicons);
    ~SplitRow() override;

    void update(SplitRowData data);
    // Shows another item, or the same one again: a recycled row takes the item's actions too.
    void bind(SplitRowData data, SplitRowActions actions);
    const SplitRowData& data() const { return data_; }
    const SplitRowActions& actions() const { return actions_; }
    // What a click on a member does.
    void clickMember(const UUID& tabID) { actions_.show(tabID); }

private:
    void refresh();
    void rebuildMembers();

    SplitRowData data_;
    SplitRowActions actions_;
    std::shared_ptr<FaviconLoader> favicons_;
    bool isHovered_ = false;
    Gtk::Image handle_;
    Gtk::Box members_;
    Gtk::Button* closeButton_;
    ContextMenu menu_;
    Glib::RefPtr<Gio::SimpleActionGroup> menuActions_;
};

}  // namespace korvalin
