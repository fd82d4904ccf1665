/*
 * Writes a window frame as words and reads it back. parse() splits the text with words(), checks
 * each number with dimension() and gives nothing at the first part that does not fit. What text()
 * writes for a frame of positive sizes is read back unchanged, if the monitor limits allow it.
 */
#include "window/WindowFrame.h"

#include <charconv>
#include <vector>

namespace korvalin {

namespace {

// Runs of spaces count as one, so " 1400  900 " gives "1400" and "900". The views point into
// `text`, which must outlive them.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        found.push_back(text.substr(start, end - start));
        at = end;
    }
    return found;
}

// A whole number from 1 to `limit`, written in decimal digits only.
std::optional<int> dimension(std::string_view word, std::optional<int> limit) {
    int value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // from_chars stops at the first character that is not a digit, so "900px" fails on the end
    // check, and a number too big for int fails on the error.
    if (error != std::errc() || end != word.data() + word.size() || word.front() == '-') return std::nullopt;
    if (value < 1 || (limit && value > *limit)) return std::nullopt;
    return value;
}

}  // namespace

std::string WindowFrame::text() const {
    return std::to_string(width) + " " + std::to_string(height) + (maximized ? " maximized" : "");
}

std::optional<WindowFrame> WindowFrame::parse(std::string_view text, std::optional<int> monitorWidth,
                                              std::optional<int> monitorHeight) {
    std::vector<std::string_view> parts = words(text);
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    if (parts.size() == 3 && parts[2] != "maximized") return std::nullopt;
    std::optional<int> width = dimension(parts[0], monitorWidth);
    std::optional<int> height = dimension(parts[1], monitorHeight);
    if (!width || !height) return std::nullopt;
    return WindowFrame{*width, *height, parts.size() == 3};
}

}  // namespace korvalin
