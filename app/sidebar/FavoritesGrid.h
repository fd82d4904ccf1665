#pragma once

#include <gtkmm/grid.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "base/UUID.h"

namespace korvalin {

class Browser;
class FaviconLoader;
class FavoriteTile;
struct FavoriteTileData;

// The Favorites of the active Space's Profile as tiles in up to four equal
// columns. Anything dropped on the grid outside a tile becomes the last
// Favorite. Without Favorites it shows nothing and takes no drops.
class FavoritesGrid : public Gtk::Grid {
public:
    using TabAction = std::function<void(const UUID& tabID)>;

    FavoritesGrid(Browser& browser, TabAction show, TabAction resetToHome, std::shared_ptr<FaviconLoader> favicons);
    ~FavoritesGrid() override;

    // Brings the tiles up to date with the store.
    void update();
    FavoriteTile* tile(const UUID& tabID) const;
    int columnCount() const { return columns_; }

private:
    std::unique_ptr<FavoriteTile> makeTile(FavoriteTileData data);
    void place(const std::vector<UUID>& order);

    Browser& browser_;
    TabAction show_;
    TabAction resetToHome_;
    std::shared_ptr<FaviconLoader> favicons_;
    // Kept by tab ID, so a tile keeps its hover state while its Favorite moves.
    std::map<UUID, std::unique_ptr<FavoriteTile>> tiles_;
    std::vector<UUID> placed_;
    int columns_ = 0;
};

}  // namespace korvalin
