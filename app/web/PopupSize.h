#pragma once

#include <optional>

namespace korvalin {

// The size of a page's popup window: the width and height the page asked
// for, else 480 × 640, kept between 100 × 100 and the opener's monitor so
// that neither a window nobody can use nor one that covers the screen opens.
struct PopupSize {
    static constexpr int defaultWidth = 480;
    static constexpr int defaultHeight = 640;
    static constexpr int minimumSide = 100;

    int width = defaultWidth;
    int height = defaultHeight;
    bool operator==(const PopupSize&) const = default;

    static PopupSize of(std::optional<int> width, std::optional<int> height, std::optional<int> monitorWidth,
                        std::optional<int> monitorHeight);
};

}  // namespace korvalin
