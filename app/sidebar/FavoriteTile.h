#pragma once

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <cstdint>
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

// What a Favorite's tile shows; the grid makes it afresh from the store each time.
struct FavoriteTileData {
    Tab tab;
    bool isVisible = false;
    std::optional<Reminder> reminder;
    std::optional<std::int64_t> unreadCount;
    SpaceColor color = SpaceColor::blue;

    const UUID& itemID() const { return tab.id; }
    friend bool operator==(const FavoriteTileData&, const FavoriteTileData&) = default;
};

struct FavoriteTileActions {
    std::function<void()> show;
    std::function<void()> toggleReminder;
    std::function<void()> close;
    std::function<void()> resetToHome;
    std::function<void()> remove;
    // An item dropped on the tile goes before it.
    std::function<void(const UUID& id)> drop;
};

// One Favorite: its favicon (or the first letter of its address), the unread
// badge and the reminder bell on the icon's corners, its menu; it can be
// dragged and takes drops.
class FavoriteTile : public SidebarRowBase<FavoriteTileData, FavoriteTileActions> {
public:
    FavoriteTile(FavoriteTileData data, FavoriteTileActions actions, std::shared_ptr<FaviconLoader> favicons);
    ~FavoriteTile() override;

    // The letter shown while the tile has no favicon.
    std::string letter() const { return letter_.get_text(); }
    std::optional<std::string> badge() const;
    void click() { actions_.show(); }

private:
    void refresh() override;
    void showIcon(bool hasImage);

    Gtk::Overlay icon_;
    Gtk::Box iconRoom_;
    Gtk::Box iconFrame_;
    FaviconView* favicon_;
    Gtk::Label letter_;
    Gtk::Box marker_;
    Gtk::Image bell_;
    Gtk::Label badge_;
};

}  // namespace korvalin
