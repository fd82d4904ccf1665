/*
 * Checks that no key press is bound to two different window commands. One press can be spelled in
 * several ways, so keyPressed reduces each accelerator to a base key plus modifiers, and
 * collisions then looks for a press claimed by more than one action. The tests run this over the
 * window's own table, and over a small table with known clashes to show that the search finds
 * them.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <string>
#include <utility>

#include "window/BrowserWindowController.h"

namespace korvalin {
namespace {

// The key and modifiers a person presses for an accelerator on a US layout:
// "<Control>plus" is typed as Ctrl+Shift+=, and "<Control>G" as Ctrl+Shift+g.
std::pair<guint, GdkModifierType> keyPressed(const Glib::ustring& accelerator) {
    // Symbols have no lower-case form, so gdk_keyval_to_lower cannot lead back to the key they sit
    // on; this table does. It holds for a US layout only.
    static const std::map<guint, guint> shiftedFrom{
        {GDK_KEY_plus, GDK_KEY_equal},          {GDK_KEY_underscore, GDK_KEY_minus},
        {GDK_KEY_braceleft, GDK_KEY_bracketleft}, {GDK_KEY_braceright, GDK_KEY_bracketright},
        {GDK_KEY_greater, GDK_KEY_period},      {GDK_KEY_less, GDK_KEY_comma},
        {GDK_KEY_question, GDK_KEY_slash},      {GDK_KEY_colon, GDK_KEY_semicolon},
        {GDK_KEY_quotedbl, GDK_KEY_apostrophe}, {GDK_KEY_bar, GDK_KEY_backslash},
        {GDK_KEY_asciitilde, GDK_KEY_grave},    {GDK_KEY_exclam, GDK_KEY_1},
        {GDK_KEY_at, GDK_KEY_2},                {GDK_KEY_numbersign, GDK_KEY_3},
        {GDK_KEY_dollar, GDK_KEY_4},            {GDK_KEY_percent, GDK_KEY_5},
        {GDK_KEY_asciicircum, GDK_KEY_6},       {GDK_KEY_ampersand, GDK_KEY_7},
        {GDK_KEY_asterisk, GDK_KEY_8},          {GDK_KEY_parenleft, GDK_KEY_9},
        {GDK_KEY_parenright, GDK_KEY_0},
    };
    guint key = 0;
    GdkModifierType modifiers{};
    // A spelling GTK cannot parse fails the test here, but the run goes on with the remaining
    // accelerators.
    EXPECT_TRUE(gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers)) << accelerator;
    if (auto base = shiftedFrom.find(key); base != shiftedFrom.end()) {
        key = base->second;
        // Adding Shift with a bitwise or changes nothing when the accelerator already names it, so
        // both spellings end up equal.
        modifiers = GdkModifierType(modifiers | GDK_SHIFT_MASK);
    } else if (gdk_keyval_to_lower(key) != key) {
        key = gdk_keyval_to_lower(key);
        modifiers = GdkModifierType(modifiers | GDK_SHIFT_MASK);
    }
    return {key, modifiers};
}

// Two commands on one key press: only one of them could ever run.
std::vector<std::string> collisions(const std::vector<WindowAccelerator>& table) {
    // The first action seen for each press. emplace never overwrites, so later actions are
    // compared with that first one.
    std::map<std::pair<guint, GdkModifierType>, std::string> owner;
    std::vector<std::string> found;
    for (const WindowAccelerator& accelerator : table) {
        for (const Glib::ustring& keys : accelerator.keys) {
            auto [it, added] = owner.emplace(keyPressed(keys), accelerator.action);
            // One action may list the same press under two spellings; only a different action
            // counts as a clash.
            if (!added && it->second != accelerator.action)
                found.push_back(keys + " runs both " + it->second + " and " + accelerator.action);
        }
    }
    return found;
}

TEST(WindowAcceleratorsTest, NoTwoCommandsShareAKeyPress) {
    EXPECT_EQ(collisions(BrowserWindowController::accelerators()), std::vector<std::string>{});
}

TEST(WindowAcceleratorsTest, KeysTypedAlikeCountAsOne) {
    const std::vector<WindowAccelerator> table{
        {"win.zoom-in", {"<Control>plus"}},
        {"win.split", {"<Control><Shift>equal"}},
        {"win.find-next", {"<Control>g"}},
        {"win.find-previous", {"<Shift><Control>g"}},
        {"win.other", {"<Control><Shift>G"}},
    };
    // "<Control>plus" becomes Ctrl+Shift+equal, which win.split also claims. Plain Ctrl+g has no
    // Shift, so win.find-next stays out of the result.
    EXPECT_EQ(collisions(table), (std::vector<std::string>{"<Control><Shift>equal runs both win.zoom-in and win.split",
                                                           "<Control><Shift>G runs both win.find-previous and win.other"}));
}

TEST(WindowAcceleratorsTest, CtrlPlusAsTypedZoomsIn) {
    std::vector<std::string> actions;
    for (const WindowAccelerator& accelerator : BrowserWindowController::accelerators())
        for (const Glib::ustring& keys : accelerator.keys)
            if (keyPressed(keys) == keyPressed("<Control><Shift>equal")) actions.push_back(accelerator.action);
    // Exactly one entry is expected, so the test also fails if the press is bound to nothing or
    // listed twice for zooming in.
    EXPECT_EQ(actions, std::vector<std::string>{"win.zoom-in"});
}

}  // namespace
}  // namespace korvalin
