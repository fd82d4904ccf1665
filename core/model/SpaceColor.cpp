#include "model/SpaceColor.h"

namespace korvalin {

std::string_view rawValue(SpaceColor color) {
    switch (color) {
        case SpaceColor::blue: return "blue";
        case SpaceColor::purple: return "purple";
        case SpaceColor::pink: return "pink";
        case SpaceColor::red: return "red";
        case SpaceColor::orange: return "orange";
        case SpaceColor::yellow: return "yellow";
        case SpaceColor::green: return "green";
        case SpaceColor::teal: return "teal";
        case SpaceColor::gray: return "gray";
    }
    return "blue";
}

std::optional<SpaceColor> spaceColorFromRaw(std::string_view raw) {
    for (SpaceColor color : spaceColorAllCases) {
        if (rawValue(color) == raw) return color;
    }
    return std::nullopt;
}

}  // namespace korvalin
