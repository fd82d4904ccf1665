#pragma once

#include <cstddef>
#include <string>

#include "model/Space.h"

namespace korvalin {

// What a Space's icon in the switcher shows: its emoji, else the upper-cased
// first character of its name; the help text names the Space and, for the
// first nine, the key that switches to it.
struct SpaceIconFace {
    std::string text;
    bool isEmoji = false;
    std::string tooltip;

    // The face of `space` at `position` in the list of Spaces.
    static SpaceIconFace of(const Space& space, std::size_t position);

    friend bool operator==(const SpaceIconFace&, const SpaceIconFace&) = default;
};

}  // namespace korvalin
