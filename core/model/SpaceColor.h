#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace korvalin {

// In the order of the colour picker.
enum class SpaceColor { blue, purple, pink, red, orange, yellow, green, teal, gray };

inline constexpr std::array<SpaceColor, 9> spaceColorAllCases{
    SpaceColor::blue,   SpaceColor::purple, SpaceColor::pink,  SpaceColor::red,  SpaceColor::orange,
    SpaceColor::yellow, SpaceColor::green,  SpaceColor::teal,  SpaceColor::gray,
};

std::string_view rawValue(SpaceColor color);
// Absent for any text that is not exactly one of the raw values.
std::optional<SpaceColor> spaceColorFromRaw(std::string_view raw);

}  // namespace korvalin
