/*
 * Drags tabs over the page area of a real browser window and checks where they may land. Each drag
 * is a text payload and a point in the drop layer's coordinates: dragMoved says whether it is
 * accepted and sets the preview, and deliverDrop then carries it out. An accepted drop splits the
 * area into two panes, while a refused one leaves the visible tab and its lone pane as they were.
 */
#include <gtest/gtest.h>

#include "gui/BrowserWindowFixture.h"
#include "gui/DropDelivery.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"

namespace korvalin::guitest {
namespace {

using korvalin::fixtures::url;

// A browser window whose page area shows one lone tab from the local server,
// with another tab and a Favorite to drag onto it.
class PaneDropTest : public BrowserWindowTest {
protected:
    void SetUp() override {
        Browser& store = open();
        favorite = store.openTab(url(server.url("/favorite")));
        store.addToFavorites(favorite);
        dragged = store.openTab(url(server.url("/dragged")));
        // Opened last, so this is the visible tab and the one pane in the window.
        shown = store.openTab(url(server.url("/shown")));
        makeRealWindow();
        ASSERT_TRUE(runUntil([&] { return paneAllocated(shown); }));
    }

    WebContentViewController& area() { return controller->webContent(); }
    bool paneAllocated(const UUID& id) {
        auto pane = area().panes().find(id);
        // A pane can be listed before GTK has given it a size. The tests compute drop points from
        // pane frames, so they need a width above 0.
        return pane != area().panes().end() && pane->second->get_width() > 0;
    }

    LocalServer server{std::map<std::string, Resource>{
        {"/favorite", {"<title>Favorite</title>"}},
        {"/dragged", {"<title>Dragged</title>"}},
        {"/shown", {"<title>Shown</title><p>A page with text to select and drag.</p>"}},
    }};
    UUID favorite, dragged, shown;
};

TEST_F(PaneDropTest, ATabDroppedOnThePanesRightHalfGoesBesideItOnTheRight) {
    PaneDropView& layer = area().dropView();
    // With a single pane, the middle of the layer falls inside it, which makes it a sure point for
    // getting the pane's frame.
    std::optional<PaneDropView::Pane> pane = area().pane(layer.get_width() / 2.0, layer.get_height() / 2.0);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->id, shown);
    // The margin around the panes is no pane: no preview, no drop.
    EXPECT_FALSE(area().pane(1, layer.get_height() / 2.0));
    EXPECT_FALSE(layer.dragMoved(dragged.string(), 1, layer.get_height() / 2.0));
    EXPECT_FALSE(layer.previewFrame());

    // Near the right side the preview covers the right half.
    double x = pane->frame.x + pane->frame.width - 20, y = pane->frame.y + pane->frame.height / 2;
    EXPECT_TRUE(layer.dragMoved(dragged.string(), x, y));
    EXPECT_EQ(layer.previewFrame(), dropPreviewFrame(pane->frame, SplitEdge::right));

    EXPECT_EQ(deliverDrop(layer, dragged.string(), x, y), true);
    EXPECT_FALSE(layer.previewFrame());
    // The new pane is laid out on later turns of the main loop, and the positions compared below
    // mean nothing until then.
    ASSERT_TRUE(runUntil([&] { return area().panes().size() == 2 && paneAllocated(dragged); }));
    auto& panes = area().panes();
    double draggedX = 0, shownX = 0, ignored = 0;
    // Each pane's own origin is translated into the layer's coordinates, so the two x values can
    // be compared.
    ASSERT_TRUE(panes.at(dragged)->translate_coordinates(layer, 0, 0, draggedX, ignored));
    ASSERT_TRUE(panes.at(shown)->translate_coordinates(layer, 0, 0, shownX, ignored));
    EXPECT_GT(draggedX, shownX);
    // The drop point, which lay in the shown tab's pane before, now falls in the dragged tab's
    // pane.
    EXPECT_EQ(area().pane(x, y)->id, dragged);
}

TEST_F(PaneDropTest, FavoritesTextAndTheShownTabItselfAreRefused) {
    PaneDropView& layer = area().dropView();
    double x = layer.get_width() / 2.0, y = layer.get_height() / 2.0;
    // The last payload is the address of a tab that is open and could be dragged. It is refused
    // because the text is an address and not a tab's ID.
    for (const std::string& text : {favorite.string(), shown.string(), server.url("/dragged")}) {
        EXPECT_FALSE(layer.dragMoved(text, x, y)) << text;
        EXPECT_FALSE(layer.previewFrame()) << text;
        EXPECT_EQ(deliverDrop(layer, text, x, y), false) << text;
    }
    EXPECT_EQ(browser->visibleItem()->id(), shown);
    EXPECT_EQ(area().panes().size(), 1u);
}

}  // namespace
}  // namespace korvalin::guitest
