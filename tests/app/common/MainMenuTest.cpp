/*
 * Checks the menu's keyboard shortcuts: how GTK labels them, that they stay clear of desktop keys
 * and of each other, and that a key press finds the right item. The tests gather the keys from the
 * menu table itself, through a recursive walk that files them by detailed action. Accelerators and
 * presses are compared in one normal form, the unshifted key of a US keyboard plus its modifiers,
 * so two spellings of the same press count as equal. The last test sends presses in that form
 * through the menu's own lookup.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/MainMenu.h"

namespace korvalin {
namespace {

// Walks depth first: an entry is visited before the entries of its submenu. A submenu is again a
// list of sections, so an empty one ends the recursion.
void forEachEntry(const std::vector<MenuSection>& sections, const std::function<void(const MenuEntry&)>& visit) {
    for (const MenuSection& section : sections)
        for (const MenuEntry& entry : section.entries) {
            visit(entry);
            forEachEntry(entry.submenu, visit);
        }
}

// Every item with keys: its detailed action and its keys.
std::map<std::string, std::vector<std::string>> keysByAction() {
    // Filed under the detailed action, which includes the target: "win.switch-to-space(0)" and
    // "win.switch-to-space(8)" stay separate entries. If two entries had the same detailed action,
    // the keys of the later one would replace those of the earlier.
    std::map<std::string, std::vector<std::string>> keys;
    for (const MenuGroup& each : MainMenu::table(true))
        forEachEntry(each.sections, [&](const MenuEntry& entry) {
            // Items without keys are left out, so each list in the result has a first key and
            // callers may use front() on it.
            if (!entry.keys.empty()) keys[MainMenu::detailedAction(entry)] = entry.keys;
        });
    return keys;
}

// A key as a US keyboard sends it: the key's own symbol and the modifiers
// held, so "<Control>plus" is the "=" key with Shift and Ctrl.
using KeyPress = std::pair<guint, GdkModifierType>;

// Turns a symbol that needs Shift into its base key and adds Shift to the modifiers; other keys
// pass through unchanged. For example, "<Alt>asciitilde" becomes the grave key with Alt and Shift.
// Shift is added with OR, so a spelling that already names it gives the same result.
KeyPress pressOf(guint keyval, GdkModifierType modifiers) {
    // From the symbol typed with Shift to the key that carries it on a US layout. Letters are
    // missing here because the case check below handles them.
    static const std::map<guint, guint> shifted = {
        {GDK_KEY_plus, GDK_KEY_equal},        {GDK_KEY_underscore, GDK_KEY_minus},
        {GDK_KEY_braceleft, GDK_KEY_bracketleft}, {GDK_KEY_braceright, GDK_KEY_bracketright},
        {GDK_KEY_colon, GDK_KEY_semicolon},   {GDK_KEY_quotedbl, GDK_KEY_apostrophe},
        {GDK_KEY_less, GDK_KEY_comma},        {GDK_KEY_greater, GDK_KEY_period},
        {GDK_KEY_question, GDK_KEY_slash},    {GDK_KEY_bar, GDK_KEY_backslash},
        {GDK_KEY_asciitilde, GDK_KEY_grave},  {GDK_KEY_exclam, GDK_KEY_1},
        {GDK_KEY_at, GDK_KEY_2},              {GDK_KEY_numbersign, GDK_KEY_3},
        {GDK_KEY_dollar, GDK_KEY_4},          {GDK_KEY_percent, GDK_KEY_5},
        {GDK_KEY_asciicircum, GDK_KEY_6},     {GDK_KEY_ampersand, GDK_KEY_7},
        {GDK_KEY_asterisk, GDK_KEY_8},        {GDK_KEY_parenleft, GDK_KEY_9},
        {GDK_KEY_parenright, GDK_KEY_0}};
    if (auto base = shifted.find(keyval); base != shifted.end())
        return {base->second, GdkModifierType(modifiers | GDK_SHIFT_MASK)};
    // GDK calls a key without case, such as F11 or a digit, both upper and lower. The second test
    // keeps those keys from gaining a Shift that nobody pressed.
    if (gdk_keyval_is_upper(keyval) && !gdk_keyval_is_lower(keyval))
        return {gdk_keyval_to_lower(keyval), GdkModifierType(modifiers | GDK_SHIFT_MASK)};
    return {keyval, modifiers};
}

// EXPECT_TRUE records a bad accelerator but lets the call go on, so a misspelt key in one of the
// tables fails the test by name instead of just matching nothing.
KeyPress pressOf(const std::string& accelerator) {
    guint keyval = 0;
    GdkModifierType modifiers{};
    EXPECT_TRUE(gtk_accelerator_parse(accelerator.c_str(), &keyval, &modifiers)) << accelerator;
    return pressOf(keyval, modifiers);
}

// What the menu answers for a press on that keyboard.
std::optional<std::string> actionFor(KeyPress press) {
    // The menu does the searching; this predicate only tells it whether a given trigger fits the
    // press. The trigger is brought to the normal form but the press is compared as it stands, so
    // callers must pass the base key: GDK_KEY_equal with Shift, not GDK_KEY_plus.
    return MainMenu::shortcutAction([press](GtkShortcutTrigger* trigger) {
        // The two getters below accept nothing but a keyval trigger, so other kinds are turned
        // away first.
        if (!GTK_IS_KEYVAL_TRIGGER(trigger)) return false;
        return pressOf(gtk_keyval_trigger_get_keyval(GTK_KEYVAL_TRIGGER(trigger)),
                       gtk_keyval_trigger_get_modifiers(GTK_KEYVAL_TRIGGER(trigger))) == press;
    });
}

TEST(MainMenu, ShowsEachKeyAsGtkWritesIt) {
    auto keys = keysByAction();
    // Labels are in GTK's own modifier order, with Shift before Ctrl, whatever order the
    // accelerator was written in. The targets of the Space items count from zero, so target 0 is
    // shown as Alt+1 and target 8 as Alt+9.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"win.new-tab", "Ctrl+T"},
        {"app.new-private-window", "Shift+Ctrl+N"},
        {"win.toggle-pinned", "Ctrl+D"},
        {"win.toggle-reminder", "Shift+Ctrl+R"},
        {"win.restore-last-archived-item", "Shift+Ctrl+T"},
        {"win.close-window", "Shift+Ctrl+W"},
        {"win.copy-url", "Shift+Ctrl+C"},
        {"win.split-with-new-tab", "Shift+Alt+="},
        {"win.zoom-in", "Ctrl++"},
        {"win.toggle-full-screen", "F11"},
        {"win.show-next-space", "Ctrl+Alt+Page Down"},
        {"win.focus-pane-above", "Shift+Alt+Up"},
        {"win.new-space", "Ctrl+Alt+N"},
        {"win.switch-to-space(0)", "Alt+1"},
        {"win.switch-to-space(8)", "Alt+9"},
        {"win.minimize", "Ctrl+M"},
        {"app.quit", "Ctrl+Q"},
        {"app.settings", "Ctrl+,"},
    };
    for (const auto& [action, label] : cases) {
        // Must come before keys[action]: the operator would insert an empty list for an unknown
        // action, and front() on that is undefined.
        ASSERT_TRUE(keys.contains(action)) << action;
        guint keyval = 0;
        GdkModifierType modifiers{};
        // The first key is the one the menu shows, so it alone has to match the label.
        ASSERT_TRUE(gtk_accelerator_parse(keys[action].front().c_str(), &keyval, &modifiers)) << action;
        // GTK allocates the label and the caller frees it. EXPECT_EQ does not leave the test on a
        // mismatch, so g_free is still reached.
        char* shown = gtk_accelerator_get_label(keyval, modifiers);
        EXPECT_EQ(shown, label) << action;
        g_free(shown);
    }
    // The hidden alternates.
    EXPECT_EQ(keys["win.split-with-new-tab"].size(), 2u);
    EXPECT_EQ(keys["win.zoom-in"], (std::vector<std::string>{"<Control>plus", "<Control>equal"}));
    // The order counts as well, since the first key is the shown one. The alternate here also
    // stands in the Xfce list below, which is allowed because it is not shown.
    EXPECT_EQ(keys["win.toggle-full-screen"], (std::vector<std::string>{"F11", "<Control><Alt>f"}));
}

// The default keys of the window managers and shells of common desktops, as
// their shipped settings set them: a key listed here never reaches a window.
const std::map<std::string, std::vector<std::string>>& desktopKeys() {
    // Built once and shared by later calls. The order of modifiers within a string does not
    // matter, as the strings are parsed into a mask before they are compared.
    static const std::map<std::string, std::vector<std::string>> keys = {
        {"GNOME 43",
         {// org.gnome.desktop.wm.keybindings
          "<Super>Home", "<Super>End", "<Super>Page_Up", "<Super>Page_Down", "<Super><Alt>Left", "<Super><Alt>Right",
          "<Control><Alt>Left", "<Control><Alt>Right", "<Control><Alt>Up", "<Control><Alt>Down", "<Super>Tab",
          "<Alt>Tab", "<Shift><Super>Tab", "<Shift><Alt>Tab", "<Control><Alt>Tab", "<Shift><Control><Alt>Tab",
          "<Alt>F6", "<Shift><Alt>F6", "<Alt>Escape", "<Shift><Alt>Escape", "<Control><Alt>Escape",
          "<Shift><Control><Alt>Escape", "<Alt>F1", "<Alt>F2", "<Alt>space", "<Alt>F10", "<Super>Up", "<Super>Down",
          "<Alt>F5", "<Super>h", "<Alt>F4", "<Alt>F7", "<Alt>F8", "<Super><Shift>Home", "<Super><Shift>End",
          "<Super><Shift>Page_Up", "<Super><Shift>Page_Down", "<Super><Shift><Alt>Left", "<Super><Shift><Alt>Right",
          "<Control><Shift><Alt>Left", "<Control><Shift><Alt>Right", "<Control><Shift><Alt>Up",
          "<Control><Shift><Alt>Down", "<Super><Shift>Left", "<Super><Shift>Right", "<Super><Shift>Up",
          "<Super><Shift>Down", "<Super>space", "<Shift><Super>space",
          // mutter, the shell and the media keys
          "<Super>Left", "<Super>Right", "<Super>p", "<Super>a", "<Super>s", "<Super>v", "<Super>m", "<Super>n",
          "<Super>l", "<Super>F10", "<Super><Alt>Up", "<Super><Alt>Down", "<Super>1", "<Super>9", "Print",
          "<Shift>Print", "<Alt>Print", "<Control><Shift><Alt>r", "<Control><Alt>Delete", "<Super><Alt>s",
          "<Super><Alt>8", "<Super><Alt>equal", "<Super><Alt>minus", "<Super>Escape"}},
        {"KDE Plasma 5",
         {"<Super><Control>Left", "<Super><Control>Right", "<Super><Control>Up", "<Super><Control>Down",
          "<Control>F1", "<Control>F2", "<Control>F3", "<Control>F4", "<Super><Alt>Left", "<Super><Alt>Right",
          "<Super><Alt>Up", "<Super><Alt>Down", "<Alt>Tab", "<Alt><Shift>Tab", "<Alt>grave", "<Alt>asciitilde",
          "<Alt>F3", "<Alt>F4", "<Super>Page_Up", "<Super>Page_Down", "<Super><Control>Escape",
          "<Super><Control><Shift>Left", "<Super><Control><Shift>Right", "<Super><Shift>Left", "<Super><Shift>Right",
          "<Super>Left", "<Super>Right", "<Super>Up", "<Super>Down", "<Super>d", "<Control>F7", "<Control>F8",
          "<Control>F9", "<Control>F10", "<Control>F12", "<Super>w", "<Super>equal", "<Super>minus", "<Super>0",
          "<Alt>space", "<Alt>F2", "<Alt>F1", "<Super>q", "<Super>Tab", "<Super>1", "<Super>v",
          "<Control><Alt>r", "<Control><Alt>t", "<Super>l", "<Control><Alt>l", "<Control><Alt>Delete",
          "<Control><Alt><Shift>Delete", "<Control><Alt><Shift>Page_Down", "<Control><Alt><Shift>Page_Up", "Print",
          "<Super>Print", "<Shift>Print", "<Super><Shift>Print", "<Super><Shift>s", "<Super><Alt>k", "<Super>p"}},
        {"Xfce 4.18",
         {// xfwm4
          "<Control><Alt>End", "<Control><Alt>Home", "<Control><Alt>KP_1", "<Alt><Shift>Tab", "<Alt>Delete",
          "<Alt>F10", "<Alt>F11", "<Alt>F12", "<Alt>F4", "<Alt>F6", "<Alt>F7", "<Alt>F8", "<Alt>F9", "<Alt>Insert",
          "<Alt>space", "<Alt>Tab", "<Control><Alt>d", "<Control><Alt>Down", "<Control><Alt>Left",
          "<Control><Alt>Right", "<Control><Alt>Up", "<Control><Shift><Alt>Left", "<Control><Shift><Alt>Right",
          "<Control><Shift><Alt>Up", "<Control>F1", "<Control>F2", "<Control>F3", "<Control>F4", "<Control>F5",
          "<Control>F6", "<Control>F7", "<Control>F8", "<Control>F9", "<Control>F10", "<Control>F11",
          "<Control>F12", "<Shift><Alt>Page_Down", "<Shift><Alt>Page_Up", "<Super>Tab",
          // the session's commands
          "<Alt>F1", "<Alt>F2", "<Alt>F3", "<Alt>Print", "<Control><Alt>Delete", "<Control><Alt>Escape",
          "<Control><Alt>f", "<Control><Alt>l", "<Control><Alt>t", "<Control><Shift>Escape", "<Control>Escape",
          "<Shift>Print", "<Super>e", "<Super>p", "<Super>r", "Print"}},
    };
    return keys;
}

TEST(MainMenu, ShowsNoKeyThatADesktopTakes) {
    // Sanity of the table itself: the keys that made the browser seem to vanish under GNOME.
    auto takes = [](const std::string& desktop, KeyPress press) {
        // The desktop name must match a key of the table exactly, since at() throws for an unknown
        // one. Both sides go through pressOf, so "<Alt>asciitilde" also catches a shortcut written
        // as "<Shift><Alt>grave".
        for (const std::string& key : desktopKeys().at(desktop))
            if (pressOf(key) == press) return true;
        return false;
    };
    // If the lookup matched nothing at all, the EXPECT_FALSE checks below would pass without
    // testing anything. These two hits rule that out.
    EXPECT_TRUE(takes("GNOME 43", pressOf("<Control><Alt>Right")));
    EXPECT_TRUE(takes("Xfce 4.18", pressOf("<Control><Alt>Up")));

    // The key each item shows (its first) is free on every one of them; the
    // hidden alternates may be taken elsewhere, but never on GNOME, the
    // desktop of the systems the browser is made for: there they would be
    // keys that do nothing.
    for (const auto& [action, keys] : keysByAction()) {
        for (const auto& desktop : desktopKeys())
            EXPECT_FALSE(takes(desktop.first, pressOf(keys.front())))
                << action << " shows " << keys.front() << ", which " << desktop.first << " keeps for itself";
        for (const std::string& key : keys)
            EXPECT_FALSE(takes("GNOME 43", pressOf(key))) << action << " has " << key << ", which GNOME 43 keeps";
    }
}

TEST(MainMenu, NoTwoItemsShareAKey) {
    // The check itself sees Ctrl+Shift+= and Ctrl++ as the same key.
    EXPECT_EQ(pressOf("<Control><Shift>equal"), pressOf("<Control>plus"));

    // Each press and the first action found to claim it.
    std::map<KeyPress, std::string> owners;
    for (const auto& [action, keys] : keysByAction())
        for (const std::string& key : keys) {
            // Checks that the string can also be read as a shortcut trigger. The parser returns a
            // new reference, which has to be dropped again.
            GtkShortcutTrigger* trigger = gtk_shortcut_trigger_parse_string(key.c_str());
            ASSERT_NE(trigger, nullptr) << key;
            g_object_unref(trigger);
            // emplace leaves an existing entry alone, so on a clash owner still names the earlier
            // action and the message can report both.
            auto [owner, added] = owners.emplace(pressOf(key), action);
            // One action may list the same press twice. The two keys of "win.zoom-in" do not even
            // meet here: "<Control>plus" becomes "=" with Ctrl and Shift, "<Control>equal" is "="
            // with Ctrl alone.
            EXPECT_TRUE(added || owner->second == action) << key << " of " << action << " is " << owner->second << "'s";
        }
}

TEST(MainMenu, FindsTheItemOfAKeyPress) {
    const GdkModifierType none{};
    // In C++ an OR of these flags is an int, which does not convert back to the enum by itself.
    auto with = [](int modifiers) { return GdkModifierType(modifiers); };
    // Presses are given as base key plus modifiers, the form actionFor expects. The cases without
    // an action matter as much as the others: Ctrl+N must not be taken for Shift+Ctrl+N, so the
    // modifiers have to match exactly.
    const std::vector<std::pair<KeyPress, std::optional<std::string>>> cases = {
        {{GDK_KEY_n, with(GDK_SHIFT_MASK | GDK_CONTROL_MASK)}, "app.new-private-window"},
        {{GDK_KEY_n, with(GDK_CONTROL_MASK)}, std::nullopt},
        {{GDK_KEY_n, with(GDK_CONTROL_MASK | GDK_ALT_MASK)}, "win.new-space"},
        {{GDK_KEY_equal, with(GDK_SHIFT_MASK | GDK_ALT_MASK)}, "win.split-with-new-tab"},
        {{GDK_KEY_equal, with(GDK_CONTROL_MASK)}, "win.zoom-in"},                   // the hidden alternate
        {{GDK_KEY_equal, with(GDK_CONTROL_MASK | GDK_SHIFT_MASK)}, "win.zoom-in"},  // Ctrl++
        {{GDK_KEY_5, with(GDK_ALT_MASK)}, "win.switch-to-space(4)"},                // counts whatever the Spaces
        {{GDK_KEY_Right, with(GDK_CONTROL_MASK | GDK_ALT_MASK)}, std::nullopt},     // the desktop's
        {{GDK_KEY_Page_Up, with(GDK_CONTROL_MASK | GDK_ALT_MASK)}, "win.show-previous-space"},
        {{GDK_KEY_Down, with(GDK_SHIFT_MASK | GDK_ALT_MASK)}, "win.focus-pane-below"},
        {{GDK_KEY_t, with(GDK_CONTROL_MASK)}, "win.new-tab"},
        {{GDK_KEY_t, with(GDK_CONTROL_MASK | GDK_SHIFT_MASK)}, "win.restore-last-archived-item"},
        {{GDK_KEY_t, with(GDK_CONTROL_MASK | GDK_ALT_MASK)}, std::nullopt},
        {{GDK_KEY_Shift_L, with(GDK_SHIFT_MASK)}, std::nullopt},  // a lone modifier
        {{GDK_KEY_Control_L, none}, std::nullopt},
    };
    for (const auto& [press, expected] : cases)
        EXPECT_EQ(actionFor(press), expected) << gdk_keyval_name(press.first) << " " << press.second;
}

}  // namespace
}  // namespace korvalin
