#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvalin {

// The main window's remembered size and maximized state, as stored in the
// preferences: "1400 900", or "1400 900 maximized". GTK cannot place
// windows, so no position is kept.
struct WindowFrame {
    static constexpr const char* preferenceKey = "BrowserWindow";

    int width = 0;
    int height = 0;
    bool maximized = false;
    bool operator==(const WindowFrame&) const = default;

    std::string text() const;
    // None unless the text is two positive whole numbers no larger than the
    // monitor (when one is known), optionally followed by "maximized".
    static std::optional<WindowFrame> parse(std::string_view text, std::optional<int> monitorWidth,
                                            std::optional<int> monitorHeight);
};

}  // namespace korvalin
