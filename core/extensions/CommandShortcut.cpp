/*
 * Reads a shortcut by splitting it at "+": the last part must be a key, those before it modifiers.
 * Names are matched without regard to case but stored in one spelling, and `text` writes modifiers
 * in a fixed order, so "shift+ctrl+y" comes back as "Ctrl+Shift+Y". The key tests rely on that
 * stored spelling.
 */
#include "extensions/CommandShortcut.h"
#include "base/AsciiCase.h"

#include <array>
#include <cctype>
#include <vector>

namespace korvalin {

namespace {

// These spellings are also the ones stored in `key`, whatever case the text used.
constexpr std::array namedKeys{"Comma", "Period", "Home",  "End",  "PageUp", "PageDown", "Space", "Insert",
                               "Delete", "Up",    "Down",  "Left", "Right"};
constexpr std::array mediaKeys{"MediaNextTrack", "MediaPrevTrack", "MediaPlayPause", "MediaStop"};

// The key's name in its usual spelling, absent when it is no key we offer.
std::optional<std::string> keyName(std::string_view part) {
    // The casts matter because the character functions are undefined for negative values, which a
    // plain char may hold.
    if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0])))
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(part[0]))));
    for (std::string_view name : namedKeys)
        if (equalsIgnoringASCIICase(part, name)) return std::string(name);
    for (std::string_view name : mediaKeys)
        if (equalsIgnoringASCIICase(part, name)) return std::string(name);
    if ((part.size() == 2 || part.size() == 3) && (part[0] == 'F' || part[0] == 'f')) {
        int number = 0;
        for (char c : part.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            number = number * 10 + (c - '0');
        }
        // A leading zero is refused, so "F1" and "F12" pass while "F01", "F0" and "F13" do not.
        if (part[1] != '0' && number >= 1 && number <= 12) return "F" + std::to_string(number);
    }
    return std::nullopt;
}

}  // namespace

// The size test tells the letter "F" from "F1".
bool CommandShortcut::isFunctionKey() const { return key.size() >= 2 && key[0] == 'F' && std::isdigit(static_cast<unsigned char>(key[1])); }

bool CommandShortcut::isMediaKey() const { return key.starts_with("Media"); }

std::optional<CommandShortcut> CommandShortcut::parse(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto plus = text.find('+', start);
        auto part = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        // Spaces around the parts are tolerated, empty parts are not.
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        // Refuses an empty text as well as "Ctrl+" and "Ctrl++A", each of which has an empty part.
        if (part.empty()) return std::nullopt;
        parts.push_back(part);
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }

    CommandShortcut shortcut;
    // Stops before the last part, which is the key. A repeated modifier, as in "Ctrl+Ctrl+A",
    // makes the whole text invalid.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        unsigned modifier = 0;
        if (equalsIgnoringASCIICase(parts[i], "Ctrl")) modifier = ctrl;
        else if (equalsIgnoringASCIICase(parts[i], "Alt")) modifier = alt;
        else if (equalsIgnoringASCIICase(parts[i], "Shift")) modifier = shift;
        // "Command", "MacCtrl", "Search" and anything else have no key here.
        if (!modifier || (shortcut.modifiers & modifier)) return std::nullopt;
        shortcut.modifiers |= modifier;
    }
    auto key = keyName(parts.back());
    if (!key) return std::nullopt;
    shortcut.key = *key;
    // Media keys stand alone; other keys need Ctrl or Alt unless they are function keys.
    if (shortcut.isMediaKey()) {
        if (shortcut.modifiers) return std::nullopt;
    } else if (!(shortcut.modifiers & (ctrl | alt)) && !shortcut.isFunctionKey()) {
        // Shift alone isn't enough for a plain key: "Shift+A" is refused, "Shift+F5" and "F5"
        // pass.
        return std::nullopt;
    }
    return shortcut;
}

std::string CommandShortcut::text() const {
    std::string result;
    if (modifiers & ctrl) result += "Ctrl+";
    if (modifiers & alt) result += "Alt+";
    if (modifiers & shift) result += "Shift+";
    return result + key;
}

}  // namespace korvalin
