#pragma once

#include <optional>

#include "base/UUID.h"

namespace korvalin {

// Decides when a window shows a download toast and which toast may fade out.
// It follows the ID of the newest download: only a new one shows a toast, so
// progress reports of a running download neither rebuild the toast nor keep
// restarting its wait. The ID at the start is taken as seen.
class DownloadToastFollower {
public:
    explicit DownloadToastFollower(std::optional<UUID> newestAtStart) : lastSeen_(std::move(newestAtStart)) {}

    // Called after each change of the download list with its newest ID;
    // answers the download to show a toast for, if any.
    std::optional<UUID> listDidChange(const std::optional<UUID>& newest);
    // Whether the toast shown now is that download's; if so, none is shown afterwards.
    bool fadeOut(const UUID& id);
    const std::optional<UUID>& shown() const { return shown_; }

private:
    std::optional<UUID> lastSeen_;
    std::optional<UUID> shown_;
};

}  // namespace korvalin
