#pragma once

#include <optional>
#include <vector>

namespace korvalin {

// The arithmetic of one row or column of panes separated by thin dividers.
// Positions and extents are in pixels along the division's axis.
namespace paneGeometry {

// Where each divider starts when `sizes` (one fraction per child) share the
// length left after the dividers: the first n - 1 fractions are read, the last
// child takes the rest. Empty for fewer than two children.
std::vector<int> dividerPositions(const std::vector<double>& sizes, int total, int thickness);

// The extent of each child between the dividers at `positions`.
std::vector<int> childExtents(const std::vector<int>& positions, int total, int thickness);

// Each extent over their sum: the fractions the store keeps for a division.
// Absent without extents or when they add up to nothing.
std::optional<std::vector<double>> shares(const std::vector<int>& extents);

// Moves divider `index` toward `to`, keeping each child on either side at
// least `minExtent` long (or as long as it is, when it is already shorter).
std::vector<int> movingDivider(std::vector<int> positions, std::size_t index, int to, int total, int thickness,
                               int minExtent);

}  // namespace paneGeometry
}  // namespace korvalin
