#pragma once

namespace korvalin {

// Whether the sidebar is expanded, collapsed, or collapsed with its floating
// copy (the peek) shown, and whether the window buttons show with it.
class SidebarPresentation {
public:
    bool isCollapsed() const { return collapsed_; }
    bool isPeekShown() const { return peekShown_; }
    // The window buttons hide while the sidebar is collapsed, unless the peek shows.
    bool windowButtonsHidden() const { return collapsed_ && !peekShown_; }

    // The pointer entered the hover edge; true when the peek is to be shown now.
    bool enterEdge();
    // The pointer left the peek; true when the peek is to be removed now.
    bool leavePeek();
    // Toggle Sidebar: a peek goes first, then the sidebar flips.
    void toggle();
    // A prompt waits for the focused tab: a collapsed sidebar comes back.
    // True when it expanded.
    bool revealForPrompt();

private:
    bool collapsed_ = false;
    bool peekShown_ = false;
};

}  // namespace korvalin
