#include <gtest/gtest.h>

#include "gui/AlertAnswers.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/DropDelivery.h"
#include "gui/MainLoop.h"
#include "gui/WidgetSearch.h"
#include "platform/UserDefaults.h"
#include "sidebar/SpaceAlerts.h"
#include "sidebar/SpaceIcon.h"
#include "sidebar/SpaceSwitcher.h"
#include "window/CommandBarHost.h"
#include "window/SpaceEditor.h"

// Last: the X headers they bring define names the application's headers use.
#include "gui/KeyPresses.h"

namespace korvalin::guitest {
namespace {

class SpaceSwitcherWindowTest : public BrowserWindowTest {
protected:
    SpaceSwitcher& switcher() {
        auto* found = childWidget<SpaceSwitcher>(controller->sidebar().slot(SidebarView::Slot::spaceSwitcher));
        if (!found) throw std::runtime_error("no Space switcher");
        return *found;
    }
    SpaceIcon& iconOf(const UUID& spaceID) {
        switcher().update();
        SpaceIcon* icon = switcher().icon(spaceID);
        if (!icon) throw std::runtime_error("no icon for " + spaceID.string());
        return *icon;
    }
    SpaceEditor* shownEditor() { return controller->spaceEditor().editor(); }
    // The editor of a new Space in a window of its own, once on screen; null when it never shows.
    SpaceEditor* newSpaceEditor() {
        open();
        makeRealWindow();
        controller->window().activate_action("win.new-space");
        SpaceEditor* editor = shownEditor();
        return editor && runUntil([&] { return editor->get_mapped(); }) ? editor : nullptr;
    }
    // Presses a key in the editor and waits until the focus has moved.
    static bool press(SpaceEditor& editor, guint key, bool withShift = false) {
        Gtk::Widget* before = editor.get_focus();
        return pressKey(editor.gobj(), key, withShift) && runUntil([&] { return editor.get_focus() != before; });
    }
};

TEST_F(SpaceSwitcherWindowTest, NewSpaceCreatesTheActiveSpaceAndOpensTheCommandBar) {
    open();
    makeRealWindow();
    controller->window().activate_action("win.new-space");
    SpaceEditor* editor = shownEditor();
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->confirmButton().get_sensitive());
    // One editor at a time: a second request while it is shown is dropped.
    controller->spaceEditor().present(std::nullopt);
    EXPECT_EQ(controller->spaceEditor().editor(), editor);

    editor->nameField().set_text("  Work ");
    editor->emojiField().set_text("🏡");
    editor->emojiField().set_text("🏡💼");
    EXPECT_EQ(editor->emojiField().get_text(), "💼");
    g_signal_emit_by_name(editor->colorSwatch(SpaceColor::orange).gobj(), "clicked");
    ASSERT_TRUE(editor->confirmButton().get_sensitive());
    g_signal_emit_by_name(editor->confirmButton().gobj(), "clicked");

    EXPECT_TRUE(runUntil([&] { return browser->spaces().size() == 2 && controller->commandBar().commandBar(); }));
    EXPECT_EQ(browser->activeSpace().name, "Work");
    EXPECT_EQ(browser->activeSpace().emoji, "💼");
    EXPECT_EQ(browser->activeSpace().color, SpaceColor::orange);
    EXPECT_EQ(controller->spaceEditor().editor(), nullptr);
    EXPECT_TRUE(iconOf(browser->activeSpace().id).isActive());
}

TEST_F(SpaceSwitcherWindowTest, SavingAnEditWithANewProfileNameCreatesAndAssignsIt) {
    open();
    const UUID space = browser->activeSpace().id;
    makeRealWindow();
    iconOf(space).activate_action("space.edit");
    SpaceEditor* editor = shownEditor();
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->reloadNote().get_visible());
    EXPECT_FALSE(editor->profileNameField().get_visible());

    editor->profilePicker().set_selected(static_cast<guint>(browser->profiles().size()));  // "New Profile…"
    EXPECT_TRUE(editor->reloadNote().get_visible());
    EXPECT_TRUE(editor->profileNameField().get_visible());
    EXPECT_FALSE(editor->confirmButton().get_sensitive());
    editor->profileNameField().set_text("Work");
    g_signal_emit_by_name(editor->confirmButton().gobj(), "clicked");

    ASSERT_TRUE(runUntil([&] { return browser->profiles().size() == 2; }));
    EXPECT_EQ(browser->profiles()[1].name, "Work");
    EXPECT_EQ(browser->activeSpace().id, space);
    EXPECT_EQ(browser->activeSpace().profileID, browser->profiles()[1].id);
    // An edit opens no new tab.
    EXPECT_EQ(controller->commandBar().commandBar(), nullptr);
}

TEST_F(SpaceSwitcherWindowTest, DeleteSpaceRemovesItAndArchivesItsUnpinnedTabs) {
    open();
    const UUID first = browser->activeSpace().id;
    const UUID doomed = browser->createSpace("Doomed", std::nullopt, SpaceColor::red, std::nullopt);
    const UUID tab = browser->openTab(*URL::parse("https://doomed.example/"));
    browser->switchToSpace(first);
    makeRealWindow();

    answerNextAlert("0");
    iconOf(doomed).activate_action("space.delete");
    ASSERT_TRUE(runUntil([&] { return browser->spaces().size() == 1; }));
    EXPECT_EQ(browser->activeSpace().id, first);
    ASSERT_EQ(browser->archive().size(), 1u);
    EXPECT_EQ(browser->archive()[0].item.id(), tab);
    EXPECT_EQ(iconOf(first).isActive(), true);
}

TEST_F(SpaceSwitcherWindowTest, ADropOnASpaceOfAnotherProfileAsksOnceThenMovesAndRemembers) {
    open();
    UserDefaults defaults(folder / "preferences.ini");
    const UUID first = browser->activeSpace().id;
    const UUID work = *browser->createProfile("Work");
    const UUID office = browser->createSpace("Office", std::nullopt, SpaceColor::teal, work);
    browser->switchToSpace(first);
    const UUID tab = browser->openTab(*URL::parse("https://moved.example/"));
    const UUID second = browser->openTab(*URL::parse("https://second.example/"));
    makeHiddenWindow().useUserDefaults(&defaults);
    controller->show();

    // Cancel leaves the tab where it was and asks again next time.
    answerNextAlert("1");
    EXPECT_EQ(deliverDrop(iconOf(office), tab.string(), 5, 5), true);
    EXPECT_TRUE(alertShown());
    ASSERT_TRUE(runUntil([] { return !alertShown(); }));
    EXPECT_TRUE(browser->spaces()[1].unpinnedItems.empty());
    EXPECT_EQ(defaults.boolValue(confirmedMoveAcrossProfilesKey), std::nullopt);

    answerNextAlert("0");
    EXPECT_EQ(deliverDrop(iconOf(office), tab.string(), 5, 5), true);
    ASSERT_TRUE(runUntil([&] { return browser->spaces()[1].unpinnedItems.size() == 1; }));
    EXPECT_EQ(browser->spaces()[1].unpinnedItems[0].id(), tab);
    EXPECT_EQ(defaults.boolValue(confirmedMoveAcrossProfilesKey), true);

    // Confirmed once: the next move goes at once, without an alert.
    EXPECT_EQ(deliverDrop(iconOf(office), second.string(), 5, 5), true);
    EXPECT_FALSE(alertShown());
    EXPECT_EQ(browser->spaces()[1].unpinnedItems.size(), 2u);
    EXPECT_EQ(browser->activeSpace().id, first);
}

// A widget as drawn: rows of 4-byte pixels.
struct Drawing {
    int width = 0;
    std::vector<guchar> pixels;
    const guchar* at(int x, int y) const { return &pixels[(std::size_t(y) * width + x) * 4]; }
};

Drawing draw(Gtk::Widget& widget) {
    const int width = widget.get_width(), height = widget.get_height();
    GdkPaintable* paintable = gtk_widget_paintable_new(widget.gobj());
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    Drawing drawn{width, std::vector<guchar>(std::size_t(width) * height * 4)};
    if (node) {
        graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
        GdkTexture* texture =
            gsk_renderer_render_texture(gtk_native_get_renderer(widget.get_native()->gobj()), node, &area);
        gdk_texture_download(texture, drawn.pixels.data(), std::size_t(width) * 4);
        g_object_unref(texture);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    return drawn;
}

// A colour swatch reached with Tab wears a ring that stands out from the
// window around it, and loses it with the focus.
TEST_F(SpaceSwitcherWindowTest, ASwatchReachedWithTabShowsAClearRing) {
    SpaceEditor* editor = newSpaceEditor();
    ASSERT_TRUE(editor);
    Gtk::Button& swatch = editor->colorSwatch(SpaceColor::orange);
    // The chosen colour is the swatches' one Tab stop.
    g_signal_emit_by_name(swatch.gobj(), "clicked");
    // The row of swatches, which the ring around one of them is drawn into.
    Gtk::Widget& swatches = *swatch.get_parent();
    ASSERT_TRUE(runUntil([&] { return swatches.get_width() > 0; }));
    const Drawing unfocused = draw(swatches);
    // Just above the swatch's middle, where a ring 3 pixels out is drawn.
    graphene_rect_t bounds = boundsIn(GTK_WIDGET(swatch.gobj()), swatches.gobj());
    const int x = int(bounds.origin.x + bounds.size.width / 2), y = int(bounds.origin.y) - 4;
    auto contrast = [&] {
        Drawing now = draw(swatches);
        int most = 0;
        for (int channel = 0; channel < 3; ++channel)
            most = std::max(most, std::abs(int(now.at(x, y)[channel]) - int(unfocused.at(x, y)[channel])));
        return most;
    };

    for (int presses = 0; presses < 30 && editor->get_focus() != &swatch; ++presses)
        ASSERT_TRUE(press(*editor, GDK_KEY_Tab));
    ASSERT_EQ(editor->get_focus(), &swatch);
    // The ring fades in.
    EXPECT_TRUE(runUntil([&] { return contrast() >= 80; })) << "at most " << contrast();
    ASSERT_TRUE(pressKey(editor->gobj(), GDK_KEY_Tab));
    ASSERT_TRUE(runUntil([&] { return editor->get_focus() != &swatch; }));
    EXPECT_TRUE(runUntil([&] { return contrast() < 10; })) << "still " << contrast();
}

// The nine swatches are one Tab stop, the chosen colour, where the arrows
// choose the colour beside it, round the ends, as in a group of radio buttons.
TEST_F(SpaceSwitcherWindowTest, TheSwatchesAreOneTabStopWhereTheArrowsChoose) {
    SpaceEditor* editor = newSpaceEditor();
    ASSERT_TRUE(editor);
    g_signal_emit_by_name(editor->colorSwatch(SpaceColor::blue).gobj(), "clicked");
    auto focusedSwatch = [&]() -> std::optional<SpaceColor> {
        for (SpaceColor color : spaceColorAllCases)
            if (editor->get_focus() == &editor->colorSwatch(color)) return color;
        return std::nullopt;
    };
    editor->nameField().grab_focus();
    for (int presses = 0; presses < 10 && !focusedSwatch(); ++presses) ASSERT_TRUE(press(*editor, GDK_KEY_Tab));
    EXPECT_EQ(focusedSwatch(), SpaceColor::blue);

    struct Step {
        guint key;
        SpaceColor chosen;
    };
    for (auto [key, chosen] : std::initializer_list<Step>{{GDK_KEY_Right, SpaceColor::purple},
                                                          {GDK_KEY_Down, SpaceColor::pink},
                                                          {GDK_KEY_Up, SpaceColor::purple},
                                                          {GDK_KEY_Left, SpaceColor::blue},
                                                          {GDK_KEY_Left, SpaceColor::gray}}) {
        SCOPED_TRACE(gdk_keyval_name(key));
        ASSERT_TRUE(press(*editor, key));
        EXPECT_EQ(focusedSwatch(), chosen);
        EXPECT_EQ(editor->form().color, chosen);
    }
    // Tab goes on past the group, and Shift+Tab comes back to the chosen colour.
    ASSERT_TRUE(press(*editor, GDK_KEY_Tab));
    EXPECT_EQ(focusedSwatch(), std::nullopt);
    ASSERT_TRUE(press(*editor, GDK_KEY_Tab, true));
    EXPECT_EQ(focusedSwatch(), SpaceColor::gray);
}

}  // namespace
}  // namespace korvalin::guitest
