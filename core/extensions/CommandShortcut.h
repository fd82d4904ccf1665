#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvalin {

// A keyboard shortcut as extensions suggest it for a command ("Ctrl+Shift+Y",
// "Alt+Comma", "MediaNextTrack"): one key and the modifiers that go with it.
// Keys that only exist on other systems' keyboards ("Command", "MacCtrl",
// "Search") are refused, as are letters and other plain keys without Ctrl or
// Alt, which would take typing away from pages.
struct CommandShortcut {
    enum Modifier : unsigned { ctrl = 1u << 0, alt = 1u << 1, shift = 1u << 2 };

    // The key's name as extensions write it: "A"–"Z", "0"–"9", "Comma",
    // "Period", "Home", "End", "PageUp", "PageDown", "Space", "Insert",
    // "Delete", "Up", "Down", "Left", "Right", "F1"–"F12", "MediaNextTrack",
    // "MediaPrevTrack", "MediaPlayPause", "MediaStop".
    std::string key;
    unsigned modifiers = 0;  // `Modifier` bits

    // Absent for any text that is not a shortcut this browser can offer.
    static std::optional<CommandShortcut> parse(std::string_view text);

    // "Ctrl+Shift+Y": the form extensions read back from `commands.getAll`.
    std::string text() const;

    bool isFunctionKey() const;
    bool isMediaKey() const;

    friend bool operator==(const CommandShortcut&, const CommandShortcut&) = default;
};

}  // namespace korvalin
