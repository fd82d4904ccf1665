#pragma once

namespace korvalin {

// Tells when a Private Window has lost its last unpinned item: only after it
// has had one, so a window that never had an item stays open.
class LastItemWatch {
public:
    // The active Space has unpinned items now or not; true when the window is to close.
    bool update(bool hasItems) {
        if (hasItems) hadItems_ = true;
        return !hasItems && hadItems_;
    }

private:
    bool hadItems_ = false;
};

}  // namespace korvalin
