#pragma once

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
#include "sidebar/SidebarRowBase.h"

namespace korvalin {

class FaviconLoader;
struct SplitMemberData;
struct SplitMemberActions;

// What a split row shows; the members' reminders are looked up by tab ID.
struct SplitRowData {
    Split split;
    bool isPinned = false;
    bool isVisible = false;
    std::map<UUID, Reminder> reminders;
    bool isPrivate = false;
    SpaceColor color = SpaceColor::blue;

    std::optional<Reminder> reminder(const UUID& ofTab) const;
    const UUID& itemID() const { return split.id; }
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
class SplitRow : public SidebarRowBase<SplitRowData, SplitRowActions> {
public:
    SplitRow(SplitRowData data, SplitRowActions actions, std::shared_ptr<FaviconLoader> favicons);
    ~SplitRow() override;

private:
    void refresh() override;
    // Members that stay the same tabs keep their widgets.
    void dataChanged(const SplitRowData& before) override;
    void rebuildMembers();
    SplitMemberData memberData(const Tab& tab) const;
    // They ask the row's actions of the time, which a rebind replaces.
    SplitMemberActions memberActions(const UUID& tabID);

    std::shared_ptr<FaviconLoader> favicons_;
    Gtk::Image handle_;
    Gtk::Box members_;
    Gtk::Button* closeButton_;
};

}  // namespace korvalin
