/*
 * Builds the style sheet text for the tiles by joining a fixed block of rules with one generated
 * rule per Space colour.
 */
#include "sidebar/FavoriteTileStyle.h"

#include "sidebar/SidebarStyle.h"

namespace korvalin {

std::string favoriteTileCss() {
    std::string css = R"(
.favorite-tile { border-radius: 8px; background-color: alpha(currentColor, 0.05); }
.favorite-tile.hovered { background-color: alpha(currentColor, 0.1); }
.favorite-tile.visible { background-color: alpha(@accent_bg_color, 0.35); }
.favorite-tile.drop-target { box-shadow: inset 0 0 0 2px @accent_bg_color; }
.favorite-badge { min-width: 16px; min-height: 16px; padding: 0 4px; border-radius: 8px;
  background-color: #e01b24; color: #ffffff; font-size: 10px; font-weight: bold; font-feature-settings: "tnum"; }
.favorite-marker { min-width: 13px; min-height: 13px; border-radius: 7px; background-color: @theme_bg_color;
  color: alpha(currentColor, 0.55); }
.favorite-marker.due { color: #ffffff; }
)";
    // The class is "space-" plus the colour's raw value, so whoever styles a marker must build the
    // name the same way. Three classes in the selector outrank the plain marker rule, whose
    // background would otherwise show.
    for (SpaceColor color : spaceColorAllCases)
        css += ".favorite-marker.due.space-" + std::string(rawValue(color)) + " { background-color: " +
               spaceColorHex(color) + "; }\n";
    return css;
}

}  // namespace korvalin
