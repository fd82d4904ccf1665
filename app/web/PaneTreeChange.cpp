#include "web/PaneTreeChange.h"

namespace korvalin {

SplitLayout unsized(const SplitLayout& layout) {
    const SplitLayout::Division* division = layout.divisionNode();
    if (!division) return layout;
    std::vector<SplitLayout> children;
    for (const SplitLayout& child : division->children) children.push_back(unsized(child));
    return SplitLayout::division(division->axis, std::move(children), {});
}

namespace {

std::optional<SplitLayout> structure(const std::optional<SplitLayout>& layout) {
    if (!layout) return std::nullopt;
    return unsized(*layout);
}

}  // namespace

PaneTreeChange paneTreeChange(const std::optional<SplitLayout>& shown, const std::optional<UUID>& shownProfileID,
                              const std::optional<SplitLayout>& layout, const UUID& profileID) {
    // A new Profile rebuilds even an equal tree, so every pane gets the web view of that Profile.
    if (structure(shown) != structure(layout) || shownProfileID != profileID) return PaneTreeChange::rebuild;
    if (shown != layout) return PaneTreeChange::resize;
    return PaneTreeChange::none;
}

}  // namespace korvalin
