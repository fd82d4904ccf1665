/*
 * Compares the newest download's ID with the last one seen; a repeated ID or an emptied list asks
 * for no toast.
 */
#include "window/DownloadToastFollower.h"

namespace korvalin {

std::optional<UUID> DownloadToastFollower::listDidChange(const std::optional<UUID>& newest) {
    if (newest == lastSeen_) return std::nullopt;
    lastSeen_ = newest;
    if (!newest) return std::nullopt;
    shown_ = newest;
    return newest;
}

bool DownloadToastFollower::fadeOut(const UUID& id) {
    if (shown_ != id) return false;
    shown_.reset();
    return true;
}

}  // namespace korvalin
