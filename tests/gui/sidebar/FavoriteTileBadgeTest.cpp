/*
 * Loads four Favorites from a local server, squeezes the sidebar to its minimum width and measures
 * where the unread badges fall. The page titles drive the badges, so each page must have reported
 * its title before the tiles are examined. Badges, favicon and width settle at different times;
 * the test waits for all of them and then for a fresh layout, because bounds read earlier could
 * describe an old arrangement. The rectangles are all taken relative to the favorites grid, which
 * makes those of different tiles comparable.
 */
#include <gtest/gtest.h>
#include <gtkmm/paned.h>

#include <map>
#include <string>

#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PngOfSize.h"
#include "gui/WidgetSearch.h"
#include "sidebar/FaviconView.h"
#include "sidebar/FavoriteTile.h"
#include "sidebar/FavoritesGrid.h"
#include "window/SidebarWidth.h"

namespace korvalin::guitest {
namespace {

GtkWidget* childWithClass(Gtk::Widget& root, const char* styleClass) {
    return findWidget(GTK_WIDGET(root.gobj()),
                      [&](GtkWidget* widget) { return gtk_widget_has_css_class(widget, styleClass); });
}

// The unread badge of a loaded Favorite sits beside its favicon or letter,
// over neither, and stays out of the neighbouring tile's icon, in four
// columns in the narrowest sidebar, with one digit and with "99+".
TEST_F(BrowserWindowTest, AFavoritesUnreadBadgeCoversNeitherItsIconNorItsNeighbours) {
    // The numbers in the titles become the badges: "(3)" gives "3", and "(120)" is above 99 and
    // gives "99+". Only the inbox declares an icon, so both a favicon and letters are measured,
    // and the pages without a count serve as neighbours.
    LocalServer server(std::map<std::string, Resource>{
        {"/inbox", {"<html><head><title>(3) Inbox</title><link rel=icon href=/icon.png></head><body>Mail</body></html>"}},
        {"/icon.png", {pngOfSize(32), "image/png"}},
        {"/chat", {"<html><head><title>(120) Chat</title></head><body>Chat</body></html>"}},
        {"/news", {"<html><head><title>News</title></head><body>News</body></html>"}},
        {"/docs", {"<html><head><title>Docs</title></head><body>Docs</body></html>"}}});
    open();
    makeHiddenWindow();
    controller->window().set_default_size(600, 500);
    controller->show();
    std::map<std::string, UUID> favorites;
    // Each loaded in turn: a Favorite shows its count once its page has given its title.
    for (auto [path, title] : {std::pair{"/inbox", "(3) Inbox"}, {"/chat", "(120) Chat"}, {"/news", "News"},
                               {"/docs", "Docs"}}) {
        const UUID id = favorites[path] = browser->openTab(*URL::parse(server.url(path)));
        browser->addToFavorites(id);
        ASSERT_TRUE(runUntil([&] { return browser->tab(id) && browser->tab(id)->title() == title; },
                             std::chrono::seconds(40)));
    }
    auto* split = findWidget<Gtk::Paned>(controller->window());
    ASSERT_NE(split, nullptr);
    split->set_position(SidebarWidth::minimum);

    SidebarView& sidebar = controller->sidebar();
    // Searches the tiles afresh on each call and gives null when none has the id, so the waits
    // below can poll it while the grid changes.
    auto tileOf = [&](const UUID& id) -> FavoriteTile* {
        for (FavoriteTile* tile : findWidgets<FavoriteTile>(sidebar))
            if (tile->data().tab.id == id) return tile;
        return nullptr;
    };
    auto shows = [&](const std::string& path, const char* badge) {
        FavoriteTile* tile = tileOf(favorites[path]);
        // Compared as an optional, so a tile without a badge simply does not match.
        return tile && tile->get_mapped() && tile->badge() == std::optional<std::string>(badge);
    };
    ASSERT_TRUE(runUntil([&] { return shows("/inbox", "3") && shows("/chat", "99+"); }, std::chrono::seconds(40)));
    FavoriteTile& inbox = *tileOf(favorites["/inbox"]);
    // A letter may stand in until the favicon has its image, and the measurements need the final
    // icon. One pixel over the minimum width is tolerated.
    ASSERT_TRUE(runUntil([&] {
        auto* favicon = findWidget<FaviconView>(inbox);
        return favicon && favicon->hasImage() && sidebar.get_width() <= SidebarWidth::minimum + 1;
    }, std::chrono::seconds(40)));
    // Laid out after the last change: the frame after it was drawn.
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(inbox.gobj()));
    // If the counter reads 100 here, the wait ends at 102: frame 101 may be the one that does the
    // layout, and reaching 102 means it is over.
    const gint64 frame = gdk_frame_clock_get_frame_counter(clock);
    inbox.queue_allocate();
    ASSERT_TRUE(runUntil([&] { return gdk_frame_clock_get_frame_counter(clock) > frame + 1; }));

    GtkWidget* grid = GTK_WIDGET(sidebar.favoritesGrid().gobj());
    std::vector<graphene_rect_t> icons;
    for (FavoriteTile* tile : findWidgets<FavoriteTile>(sidebar)) {
        // Only a mapped letter counts; otherwise the tile's favicon is the icon to measure.
        GtkWidget* letter = findWidget(GTK_WIDGET(tile->gobj()), [](GtkWidget* widget) {
            return GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget) && gtk_widget_has_css_class(widget, "heading");
        });
        auto* favicon = findWidget<FaviconView>(*tile);
        GtkWidget* icon = letter ? letter : GTK_WIDGET(favicon->gobj());
        ASSERT_TRUE(gtk_widget_get_mapped(icon));
        icons.push_back(boundsIn(icon, grid));
    }
    // All four icons must be measured, or a badge lying over a missed one would go unnoticed.
    ASSERT_EQ(icons.size(), 4u);
    for (const std::string path : {"/inbox", "/chat"}) {
        GtkWidget* badge = childWithClass(*tileOf(favorites[path]), "favorite-badge");
        ASSERT_NE(badge, nullptr);
        const graphene_rect_t bounds = boundsIn(badge, grid);
        // Each badge is held against every icon, its own tile's included, which makes eight
        // comparisons. The null result says that only the fact of an overlap matters, not its
        // area.
        for (const graphene_rect_t& icon : icons)
            EXPECT_FALSE(graphene_rect_intersection(&bounds, &icon, nullptr))
                << path << "'s badge at " << bounds.origin.x << "," << bounds.origin.y << " " << bounds.size.width
                << "×" << bounds.size.height << " covers the icon at " << icon.origin.x << "," << icon.origin.y << " "
                << icon.size.width << "×" << icon.size.height;
    }
}

}  // namespace
}  // namespace korvalin::guitest
