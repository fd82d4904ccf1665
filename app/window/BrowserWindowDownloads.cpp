/*
 * Shows a toast over the page area when a new download heads the list. A list change passes the
 * newest ID to the follower, and an ID it hands back becomes the current toast, layered below the
 * Command Bar. When that toast fades it moves to a second list, which leaves the current slot
 * free, and it is destroyed only by a later removal step.
 */
#include "downloads/DownloadManager.h"
#include "downloads/DownloadToast.h"
#include "downloads/Downloads.h"
#include "window/BrowserWindowController.h"
#include "window/CommandBarHost.h"

namespace korvalin {

namespace {

std::optional<UUID> newestDownload(const Downloads& downloads) {
    const auto& list = downloads.list();
    return list.empty() ? std::nullopt : std::optional(list.front().id);
}

}  // namespace

void BrowserWindowController::observeNewDownloads() {
    Downloads& downloads = downloadManager_.downloads();
    // Downloads already listed when the window is made show no toast.
    downloadFollower_.emplace(newestDownload(downloads));
    // The handler uses this window and its follower, so removeDownloadToasts must disconnect it
    // before they go.
    downloadsObservation_ = downloads.changed.connect([this, &downloads](Downloads::Field field) {
        if (field != Downloads::Field::list) return;
        if (auto id = downloadFollower_->listDidChange(newestDownload(downloads))) showDownloadToast(*id);
    });
    // Passing false runs the handler before GTK's default one, whose own placement would otherwise
    // win.
    overlay_.signal_get_child_position().connect(sigc::mem_fun(*this, &BrowserWindowController::placeDownloadToast),
                                                 false);
}

void BrowserWindowController::showDownloadToast(const UUID& id) {
    // A newer toast replaces the shown one at once, without fading.
    if (downloadToast_) overlay_.remove_overlay(*downloadToast_);
    // The callback copies the ID, because the reference passed in may not outlive this call.
    downloadToast_ = std::make_unique<DownloadToast>(downloadManager_, id, [this, id] { fadeOutDownloadToast(id); });
    commandBar_->addBelowCommandBar(*downloadToast_);
    downloadToast_->fadeIn();
}

void BrowserWindowController::fadeOutDownloadToast(const UUID& id) {
    // A late call from a replaced toast carries another ID than the current toast's and ends here.
    if (!downloadToast_ || !downloadFollower_->fadeOut(id) || downloadToast_->id() != id) return;
    DownloadToast* toast = downloadToast_.get();
    fadingToasts_.push_back(std::move(downloadToast_));
    // The toast is still running this callback, so it is only noted here; destroying it now would
    // free the code being run.
    toast->fadeOut([this, toast] {
        fadedToasts_.push_back(toast);
        fadedToastsRemoval_.request();
    });
}

void BrowserWindowController::removeFadedToasts() {
    for (DownloadToast* faded : fadedToasts_) {
        std::erase_if(fadingToasts_, [&](const std::unique_ptr<DownloadToast>& toast) {
            if (toast.get() != faded) return false;
            overlay_.remove_overlay(*toast);
            return true;
        });
    }
    fadedToasts_.clear();
}

void BrowserWindowController::removeDownloadToasts() {
    // Disconnecting and cancelling come first, so no new toast or queued removal can touch the
    // lists while they are emptied.
    downloadsObservation_.disconnect();
    fadedToastsRemoval_.cancel();
    fadedToasts_.clear();
    if (downloadToast_) overlay_.remove_overlay(*downloadToast_);
    downloadToast_.reset();
    for (auto& toast : fadingToasts_) overlay_.remove_overlay(*toast);
    fadingToasts_.clear();
}

bool BrowserWindowController::placeDownloadToast(Gtk::Widget* widget, Gdk::Rectangle& allocation) {
    auto* toast = dynamic_cast<DownloadToast*>(widget);
    // False leaves other layers, such as the Command Bar, to the overlay's default placement.
    if (!toast) return false;
    // At the bottom left of the page area, so right of an expanded sidebar.
    double pageX = 0;
    double pageY = 0;
    if (!webContent_.view().translate_coordinates(overlay_, 0, 0, pageX, pageY)) pageX = 0;
    int minimum = 0;
    int natural = 0;
    int ignored = 0;
    toast->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    int width = natural;
    toast->measure(Gtk::Orientation::VERTICAL, width, minimum, natural, ignored, ignored);
    int height = natural;
    // With the page area starting at x 250, an overlay 820 high and a toast 60 high, the toast
    // lies at 250, 760.
    allocation = Gdk::Rectangle(static_cast<int>(pageX), overlay_.get_height() - height, width, height);
    return true;
}

}  // namespace korvalin
