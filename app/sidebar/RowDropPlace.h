#pragma once

namespace korvalin {

// Where an item dropped on a tab row goes: above the row, or into a split with it.
enum class RowDropPlace { above, split };

// The upper 30 per cent of a row inserts above it, the rest joins it. A row
// not laid out yet (height 0) always joins.
constexpr RowDropPlace rowDropPlace(double y, double height) {
    return y < 0.3 * height ? RowDropPlace::above : RowDropPlace::split;
}

}  // namespace korvalin
