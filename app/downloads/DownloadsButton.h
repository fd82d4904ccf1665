#pragma once

#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popover.h>

#include <optional>

#include "downloads/Downloads.h"

namespace korvalin {

class DownloadManager;
class DownloadsView;

// The downloads button of the sidebar's bottom row: a download symbol, ringed
// by the overall progress in the accent colour while downloads run; a click
// opens or closes the downloads popover.
class DownloadsButton : public Gtk::MenuButton {
public:
    explicit DownloadsButton(DownloadManager& manager);
    ~DownloadsButton() override;

    // The popover's content while it is open; for tests.
    DownloadsView* view() const;
    // The progress the ring now shows, if any.
    std::optional<double> ringProgress() const { return progress_; }

private:
    void update();
    void drawRing(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

    DownloadManager& manager_;
    std::optional<double> progress_;
    Gtk::Overlay face_;
    Gtk::Image symbol_;
    Gtk::DrawingArea ring_;
    // Owned by the button, which lets go of it as it goes.
    Gtk::Popover* popover_;
    sigc::connection listChanged_;
};

}  // namespace korvalin
