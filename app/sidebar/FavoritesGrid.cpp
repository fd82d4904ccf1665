/*
 * Keeps a grid of tile widgets in step with the browser store. Each update() reads the store,
 * reuses the tiles whose tab is still a Favorite, makes the others, and lays them out again only
 * when the order of IDs has changed. The grid owns the tiles through tiles_, while GTK only holds
 * them as children, so place({}) has to detach them before they are destroyed. User actions go the
 * other way, from a tile's callbacks to the store or to the two functions given at construction.
 */
#include "sidebar/FavoritesGrid.h"

#include "sidebar/FavoriteTile.h"
#include "sidebar/FavoriteTileLayout.h"
#include "sidebar/ItemDrop.h"
#include "store/Browser.h"

namespace korvalin {

FavoritesGrid::FavoritesGrid(Browser& browser, TabAction show, TabAction resetToHome,
                             std::shared_ptr<FaviconLoader> favicons)
    : browser_(browser),
      show_(std::move(show)),
      resetToHome_(std::move(resetToHome)),
      favicons_(std::move(favicons)) {
    add_css_class("favorites-grid");
    set_hexpand(true);
    set_column_homogeneous(true);
    set_column_spacing(favoriteTileLayout::spacing);
    set_row_spacing(favoriteTileLayout::spacing);
    set_margin_bottom(4);
    // The gaps between tiles take drops too; the grid draws no indicator of its own.
    attachItemDropDestination(*this, [this](const UUID& id) { browser_.moveToFavorites(id, std::nullopt); });
    update();
}

FavoritesGrid::~FavoritesGrid() {
    // A grid the toolkit has disposed has let go of its tiles already.
    if (gobj()) place({});
}

FavoriteTile* FavoritesGrid::tile(const UUID& tabID) const {
    auto found = tiles_.find(tabID);
    return found == tiles_.end() ? nullptr : found->second.get();
}

void FavoritesGrid::update() {
    const std::vector<Tab>& favorites = browser_.favorites();
    std::optional<SidebarItem> visible = browser_.visibleItem();
    SpaceColor color = browser_.activeSpace().color;
    std::vector<UUID> order;
    for (const Tab& tab : favorites) order.push_back(tab.id);
    // Tiles leave the grid before any of them is destroyed.
    bool moves = order != placed_;
    // Emptying the grid also clears placed_ and columns_; the call after the tiles are swapped
    // sets them again.
    if (moves) place({});
    std::map<UUID, std::unique_ptr<FavoriteTile>> tiles;
    for (const Tab& tab : favorites) {
        FavoriteTileData data{tab, visible && visible->id() == tab.id, browser_.reminder(tab.id),
                              browser_.unreadCount(tab.id), color};
        auto kept = tiles_.find(tab.id);
        if (kept == tiles_.end()) {
            tiles.emplace(tab.id, makeTile(std::move(data)));
            continue;
        }
        // A reused tile takes the new data in place. Moving its pointer out leaves a null entry in
        // the old map, which the swap below discards along with the tiles of removed Favorites.
        kept->second->update(std::move(data));
        tiles.emplace(tab.id, std::move(kept->second));
    }
    tiles_ = std::move(tiles);
    // Must follow the swap, because place() looks up every ID in tiles_ with at(), which throws
    // for one that is absent.
    if (moves) place(order);
    set_visible(!favorites.empty());
}

std::unique_ptr<FavoriteTile> FavoritesGrid::makeTile(FavoriteTileData data) {
    // Copied out before data is moved into the tile, since each callback needs its own ID.
    UUID tabID = data.tab.id;
    FavoriteTileActions actions{
        .show = [this, tabID] { show_(tabID); },
        .toggleReminder = [this, tabID] { browser_.toggleReminder(tabID); },
        // A Favorite is only unloaded.
        .close = [this, tabID] { browser_.closeTab(tabID); },
        .resetToHome = [this, tabID] { resetToHome_(tabID); },
        .remove = [this, tabID] { browser_.removeFromFavorites(tabID); },
        .drop = [this, tabID](const UUID& dropped) { browser_.moveToFavorites(dropped, tabID); },
    };
    return std::make_unique<FavoriteTile>(std::move(data), std::move(actions), favicons_);
}

void FavoritesGrid::place(const std::vector<UUID>& order) {
    while (Gtk::Widget* child = get_first_child()) remove(*child);
    columns_ = favoriteTileLayout::columns(order.size());
    placed_ = order;
    if (order.empty()) return;
    // Fills row by row: with five Favorites there are 4 columns, and index 4 lands in column 0 of
    // row 1.
    for (std::size_t i = 0; i < order.size(); ++i)
        attach(*tiles_.at(order[i]), static_cast<int>(i) % columns_, static_cast<int>(i) / columns_);
}

}  // namespace korvalin
