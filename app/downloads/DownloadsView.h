#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "common/IdleUpdate.h"
#include "downloads/Downloads.h"

namespace korvalin {

class DownloadManager;
class DownloadRow;
class LazyRowList;

// The content of the downloads popover: every download of the window, newest
// first, following their progress while it is shown.
class DownloadsView : public Gtk::Box {
public:
    static constexpr int width = 320;

    explicit DownloadsView(DownloadManager& manager);
    ~DownloadsView() override;

    bool isEmptyTextShown() const { return emptyText_.get_visible(); }
    // The row of a download, while it is on screen; for tests.
    DownloadRow* row(const UUID& id) const;
    void update();

private:
    DownloadManager& manager_;
    Gtk::Label emptyText_;
    LazyRowList* list_;
    sigc::connection listChanged_;
    IdleUpdate pendingUpdate_{[this] { update(); }};
};

}  // namespace korvalin
