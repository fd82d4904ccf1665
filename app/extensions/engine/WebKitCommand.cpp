/*
 * Turns the commands of a manifest into objects that can be compared with key presses. Each
 * shortcut's key name is translated to a GDK key value once, at construction, so matches()
 * compares numbers and modifier bits rather than text. A command without a shortcut, or with a key
 * name that has no entry here, holds 0 and matches no key press.
 */
#include "extensions/engine/WebKitCommand.h"

#include <map>

namespace korvalin {

// keyval_ is worked out from the member shortcut_, not from the parameter, which has been moved
// from by then. Members are initialised in the order of their declaration, so shortcut_ must stay
// declared before keyval_.
WebKitCommand::WebKitCommand(std::string identifier, std::string description, std::optional<CommandShortcut> shortcut)
    : identifier_(std::move(identifier)),
      description_(std::move(description)),
      shortcut_(std::move(shortcut)),
      keyval_(shortcut_ ? keyval(shortcut_->key) : 0) {}

std::vector<std::shared_ptr<WebKitCommand>> WebKitCommand::commands(const ExtensionManifest& manifest) {
    std::vector<std::shared_ptr<WebKitCommand>> result;
    for (const auto& [name, command] : manifest.commands) {
        // Stays empty for a command without a suggested key, which is listed all the same.
        std::optional<CommandShortcut> shortcut;
        if (command.suggestedKey) shortcut = CommandShortcut::parse(*command.suggestedKey);
        result.push_back(std::make_shared<WebKitCommand>(name, command.description, shortcut));
    }
    return result;
}

guint WebKitCommand::keyval(const std::string& key) {
    // Letters map to lowercase values, "B" to GDK_KEY_a + 1, so matches() lowers the pressed key
    // before it compares.
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return GDK_KEY_a + static_cast<guint>(key[0] - 'A');
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return GDK_KEY_0 + static_cast<guint>(key[0] - '0');
    // "F12" gives 12 - 1 = 11, and GDK_KEY_F1 + 11 is GDK_KEY_F12.
    if (key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9')
        return GDK_KEY_F1 + static_cast<guint>(std::stoi(key.substr(1)) - 1);
    static const std::map<std::string, guint> named{
        {"Comma", GDK_KEY_comma},       {"Period", GDK_KEY_period},        {"Home", GDK_KEY_Home},
        {"End", GDK_KEY_End},           {"PageUp", GDK_KEY_Page_Up},       {"PageDown", GDK_KEY_Page_Down},
        {"Space", GDK_KEY_space},       {"Insert", GDK_KEY_Insert},        {"Delete", GDK_KEY_Delete},
        {"Up", GDK_KEY_Up},             {"Down", GDK_KEY_Down},            {"Left", GDK_KEY_Left},
        {"Right", GDK_KEY_Right},       {"MediaNextTrack", GDK_KEY_AudioNext}, {"MediaPrevTrack", GDK_KEY_AudioPrev},
        {"MediaPlayPause", GDK_KEY_AudioPlay}, {"MediaStop", GDK_KEY_AudioStop},
    };
    auto found = named.find(key);
    return found == named.end() ? 0 : found->second;
}

bool WebKitCommand::matches(guint keyval, GdkModifierType modifiers) const {
    if (!shortcut_ || !keyval_) return false;
    unsigned wanted = 0;
    if (shortcut_->modifiers & CommandShortcut::ctrl) wanted |= GDK_CONTROL_MASK;
    if (shortcut_->modifiers & CommandShortcut::alt) wanted |= GDK_ALT_MASK;
    if (shortcut_->modifiers & CommandShortcut::shift) wanted |= GDK_SHIFT_MASK;
    // Caps Lock, Num Lock and the like are left out, while an additional Shift still counts:
    // Ctrl+Shift+K does not run a Ctrl+K command.
    unsigned held = modifiers & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SHIFT_MASK);
    if (held != wanted) return false;
    if (gdk_keyval_to_lower(keyval) == keyval_) return true;
    // With Shift held the window reports the shifted symbol ("exclam" for Shift+1): ask the keyboard for the unshifted key.
    GdkDisplay* display = gdk_display_get_default();
    if (!(wanted & GDK_SHIFT_MASK) || !display) return false;
    GdkKeymapKey* keys = nullptr;
    int count = 0;
    bool found = false;
    // Several physical keys can produce one symbol: each is translated again in its own layout
    // group without modifiers, until one gives the wanted key.
    if (gdk_display_map_keyval(display, keyval, &keys, &count)) {
        for (int i = 0; i < count && !found; ++i) {
            guint base = 0;
            found = gdk_display_translate_key(display, keys[i].keycode, GdkModifierType(0), keys[i].group, &base,
                                              nullptr, nullptr, nullptr) &&
                    gdk_keyval_to_lower(base) == keyval_;
        }
        g_free(keys);
    }
    return found;
}

}  // namespace korvalin
