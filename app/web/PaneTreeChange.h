#pragma once

#include <optional>

#include "base/UUID.h"
#include "model/SplitLayout.h"

namespace korvalin {

// What the page area must do to show a new layout over the one it shows.
enum class PaneTreeChange {
    none,     // same layout: at most the outline and focus move
    resize,   // same structure, other fractions: only the dividers move
    rebuild,  // another tree, or the active Profile changed: new panes
};

// The layout without its fractions: the tree of axes and tab IDs.
SplitLayout unsized(const SplitLayout& layout);

PaneTreeChange paneTreeChange(const std::optional<SplitLayout>& shown, const std::optional<UUID>& shownProfileID,
                              const std::optional<SplitLayout>& layout, const UUID& profileID);

}  // namespace korvalin
