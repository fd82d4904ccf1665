#pragma once

#include <algorithm>

namespace korvalin {

// The range the user may drag the sidebar across, in pixels.
struct SidebarWidth {
    static constexpr int minimum = 200;
    static constexpr int maximum = 400;
    static constexpr int peek = 260;
    static constexpr int hoverEdge = 6;
    // What a small window keeps for its page: the sidebar gives way first.
    static constexpr int pageMinimum = 240;

    static int clamped(int width) { return std::clamp(width, minimum, maximum); }
};

}  // namespace korvalin
