/*
 * Converts between the fractions a split stores and whole pixel positions of its dividers.
 * dividerPositions turns fractions into divider starts, childExtents turns those into the pixels
 * each child gets, and shares turns pixels back into fractions. movingDivider works on positions
 * alone, so a drag can be followed by the last two steps to get new fractions.
 */
#include "web/PaneGeometry.h"

#include <algorithm>
#include <cmath>

namespace korvalin::paneGeometry {

std::vector<int> dividerPositions(const std::vector<double>& sizes, int total, int thickness) {
    std::vector<int> positions;
    if (sizes.size() < 2) return positions;
    int count = static_cast<int>(sizes.size());
    // Only the space between dividers is shared out: a total of 1000 with three children and
    // dividers of 10 leaves 980.
    double available = std::max(0.0, static_cast<double>(total) - static_cast<double>(count - 1) * thickness);
    double acc = 0;
    for (int i = 0; i + 1 < count; ++i) {
        // Whatever the sizes hold, each divider stays inside the view and after
        // the one before it; the arithmetic is done in double so nothing overflows.
        double size = std::isfinite(sizes[i]) ? std::max(0.0, sizes[i]) : 0.0;
        acc = std::clamp(acc + size * available, 0.0, available);
        // Rounding the running sum keeps rounding errors from adding up. Sizes 0.5, 0.25, 0.25
        // over 980 give sums 490 and 735, hence positions 490 and 745.
        double position = std::round(acc) + static_cast<double>(i) * thickness;
        positions.push_back(static_cast<int>(std::clamp(position, 0.0, static_cast<double>(std::max(0, total)))));
    }
    return positions;
}

std::vector<int> childExtents(const std::vector<int>& positions, int total, int thickness) {
    std::vector<int> extents;
    int start = 0;
    for (int position : positions) {
        extents.push_back(std::max(0, position - start));
        // The next child starts past the divider: positions 490 and 745 of 1000 give extents 490,
        // 245 and 245.
        start = position + thickness;
    }
    extents.push_back(std::max(0, total - start));
    return extents;
}

std::optional<std::vector<double>> shares(const std::vector<int>& extents) {
    double sum = 0;
    for (int extent : extents) sum += extent;
    // Extents that are all zero have no proportions, and dividing by their sum must not happen.
    if (extents.empty() || !(sum > 0)) return std::nullopt;
    std::vector<double> result;
    for (int extent : extents) result.push_back(extent / sum);
    return result;
}

std::vector<int> movingDivider(std::vector<int> positions, std::size_t index, int to, int total, int thickness,
                               int minExtent) {
    if (index >= positions.size()) return positions;
    int before = index == 0 ? 0 : positions[index - 1] + thickness;
    int after = index + 1 < positions.size() ? positions[index + 1] : total;
    int current = positions[index];
    // A child already shorter than the minimum may not shrink further, but may grow.
    int lowest = std::min(current, before + minExtent);
    int highest = std::max(current, after - thickness - minExtent);
    // The bounds always enclose the current position, so the lower never exceeds the upper, as
    // clamp requires. Dragging 490 to 700 with the next divider at 745, thickness 10 and minimum
    // 100 stops at 635.
    positions[index] = std::clamp(to, lowest, highest);
    return positions;
}

}  // namespace korvalin::paneGeometry
