#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <optional>

#include "base/UUID.h"
#include "downloads/Downloads.h"
#include "downloads/ToastCountdown.h"

namespace korvalin {

class DownloadManager;
class DownloadRow;

// The small card a window shows for a new download: the download's row, kept
// up to date. It asks to go (`dismiss`) four seconds after it is shown or
// after the pointer last left it, never while the pointer is over it. It
// fades itself in and out; its window decides when it goes.
class DownloadToast : public Gtk::Box {
public:
    static constexpr int width = 300;

    // Counts its wait on the steady clock, or on the one given.
    DownloadToast(DownloadManager& manager, const UUID& id, std::function<void()> dismiss);
    DownloadToast(DownloadManager& manager, const UUID& id, std::function<void()> dismiss, AnimationClock clock);
    ~DownloadToast() override;

    const UUID& id() const { return id_; }
    DownloadRow& row() { return *row_; }
    bool isHovered() const { return countdown_.isHovered(); }
    void setHovered(bool hovered);

    // Runs the opacity from 0 to 1.
    void fadeIn();
    // Runs the opacity to 0, then calls `done`, which must not destroy the toast at once.
    void fadeOut(std::function<void()> done);

private:
    void update();
    void scheduleDismiss();
    void fade(double to, std::function<void()> done);

    DownloadManager& manager_;
    UUID id_;
    std::function<void()> dismiss_;
    ToastCountdown countdown_;
    Gtk::Box card_;
    DownloadRow* row_;
    sigc::connection listChanged_;
    sigc::connection dismissTimer_;
    guint fadeTick_ = 0;
};

}  // namespace korvalin
