#pragma once

#include <optional>

namespace korvalin {

// A two-finger swipe over the sidebar, which switches to the neighbouring
// Space once per gesture. Only steps between a gesture's begin and end count:
// a wheel mouse sends no begin, so it never switches.
struct SpaceSwipe {
    // Points the fingers travel sideways before the Space switches.
    static constexpr double threshold = 40;

    double distance = 0;
    bool didSwitch = false;
    bool inGesture = false;

    void begin();
    void end() { inGesture = false; }
    // One scroll step as reported; the Space offset to switch by (+1 next, -1 previous), if any.
    std::optional<int> scroll(double dx, double dy);
};

}  // namespace korvalin
