#pragma once

namespace korvalin {

// What a drop would do, drawn in the accent colour on the rows and zones
// under the drag: a line where the item would go, or a ring around the row
// it would join.
inline constexpr const char* dropIndicatorCss = R"(
.drop-above, .split-row.drop-target { box-shadow: 0 -2px 0 0 @accent_bg_color; }
.drop-split { box-shadow: inset 0 0 0 2px @accent_bg_color; }
.section-end.drop-target { box-shadow: inset 0 2px 0 0 @accent_bg_color; border-radius: 1px; }
)";

}  // namespace korvalin
