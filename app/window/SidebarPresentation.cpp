/*
 * Keeps the peek flag set only while the sidebar is collapsed; a true result means that the state
 * changed.
 */
#include "window/SidebarPresentation.h"

namespace korvalin {

bool SidebarPresentation::enterEdge() {
    if (!collapsed_ || peekShown_) return false;
    peekShown_ = true;
    return true;
}

bool SidebarPresentation::leavePeek() {
    if (!peekShown_) return false;
    peekShown_ = false;
    return true;
}

void SidebarPresentation::toggle() {
    // Cleared in both directions, so expanding leaves no peek behind.
    peekShown_ = false;
    collapsed_ = !collapsed_;
}

bool SidebarPresentation::revealForPrompt() {
    if (!collapsed_) return false;
    toggle();
    return true;
}

}  // namespace korvalin
