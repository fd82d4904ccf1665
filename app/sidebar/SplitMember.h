#pragma once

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

// What a member of a split shows: its tab and what the split row knows of it.
struct SplitMemberData {
    Tab tab;
    std::optional<Reminder> reminder;
    // The split is visible and this member holds its focus.
    bool isFocused = false;
    bool isPinned = false;
    bool isPrivate = false;
    SpaceColor color = SpaceColor::blue;

    const UUID& itemID() const { return tab.id; }
    friend bool operator==(const SplitMemberData&, const SplitMemberData&) = default;
};

// What a member asks of its split row for its own tab.
struct SplitMemberActions {
    std::function<void()> show;
    std::function<void()> toggleReminder;
    std::function<void()> removeReminder;
};

// One member tab inside a split row: click shows it, its menu adds the
// member's reminder to the split's entries.
class SplitMember : public SidebarRowBase<SplitMemberData, SplitMemberActions> {
public:
    SplitMember(SplitMemberData data, SplitMemberActions actions, std::shared_ptr<FaviconLoader> favicons);
    ~SplitMember() override;

private:
    void refresh() override;

    FaviconView* favicon_;
    Gtk::Label title_;
    ReminderBell* bell_;
};

}  // namespace korvalin
