/*
 * Derives an icon's text and tooltip from a Space and its place in the list.
 */
#include "sidebar/SpaceIconFace.h"

#include "base/Graphemes.h"
#include "common/MenuValidation.h"

namespace korvalin {

SpaceIconFace SpaceIconFace::of(const Space& space, std::size_t position) {
    SpaceIconFace face;
    face.isEmoji = space.emoji.has_value();
    face.text = space.emoji ? *space.emoji : upperCased(firstGrapheme(space.name));
    // Positions count from 0 and the keys from 1, so position 2 reads "(Alt+3)".
    face.tooltip = space.name;
    // The Spaces menu gives its items Alt+1 … Alt+9.
    if (position < static_cast<std::size_t>(MenuValidation::maximumSpaceItems))
        face.tooltip += " (Alt+" + std::to_string(position + 1) + ")";
    return face;
}

}  // namespace korvalin
