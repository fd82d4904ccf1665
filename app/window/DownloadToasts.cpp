/*
 * Shows a toast for a new download and takes it away in steps. A list change asks follower_
 * whether the newest ID calls for a toast, show() swaps it in, and the toast's own callback leads
 * to fadeOut(). A fading toast moves from shown_ to fading_; when its fade ends, its pointer goes
 * to faded_ and removeFaded() deletes it a turn later, so that it isn't destroyed inside its own
 * callback.
 */
#include "window/DownloadToasts.h"

#include "downloads/DownloadManager.h"
#include "downloads/DownloadToast.h"
#include "downloads/Downloads.h"
#include "window/CommandBarHost.h"

namespace korvalin {

namespace {

std::optional<UUID> newestDownload(const Downloads& downloads) {
    const auto& list = downloads.list();
    return list.empty() ? std::nullopt : std::optional(list.front().id);
}

}  // namespace

DownloadToasts::DownloadToasts(DownloadManager& downloadManager, Gtk::Overlay& overlay, Gtk::Widget& pageArea,
                               CommandBarHost& commandBar)
    : downloadManager_(downloadManager), overlay_(overlay), pageArea_(pageArea), commandBar_(commandBar) {
    Downloads& downloads = downloadManager_.downloads();
    // Downloads already listed when the window is made show no toast.
    follower_.emplace(newestDownload(downloads));
    downloadsObservation_ = downloads.changed.connect([this, &downloads](Downloads::Field field) {
        if (field != Downloads::Field::list) return;
        if (auto id = follower_->listDidChange(newestDownload(downloads))) show(*id);
    });
    // Connected before the overlay's default handler, so place() gets to position toasts first.
    placement_ = overlay_.signal_get_child_position().connect(sigc::mem_fun(*this, &DownloadToasts::place), false);
}

DownloadToasts::~DownloadToasts() {
    removeAll();
    placement_.disconnect();
}

void DownloadToasts::show(const UUID& id) {
    // A newer toast replaces the shown one at once, without fading.
    if (shown_) overlay_.remove_overlay(*shown_);
    shown_ = std::make_unique<DownloadToast>(downloadManager_, id, [this, id] { fadeOut(id); });
    commandBar_.addBelowCommandBar(*shown_);
    shown_->fadeIn();
}

void DownloadToasts::fadeOut(const UUID& id) {
    // The follower drops its ID when it agrees, so a second call for the same toast ends here, as
    // does one for a toast already replaced.
    if (!shown_ || !follower_->fadeOut(id) || shown_->id() != id) return;
    // Taken before the move, which leaves shown_ null.
    DownloadToast* toast = shown_.get();
    fading_.push_back(std::move(shown_));
    toast->fadeOut([this, toast] {
        faded_.push_back(toast);
        fadedRemoval_.request();
    });
}

void DownloadToasts::removeFaded() {
    for (DownloadToast* faded : faded_) {
        std::erase_if(fading_, [&](const std::unique_ptr<DownloadToast>& toast) {
            if (toast.get() != faded) return false;
            overlay_.remove_overlay(*toast);
            return true;
        });
    }
    faded_.clear();
}

void DownloadToasts::removeAll() {
    downloadsObservation_.disconnect();
    // A pending removal is cancelled and faded_ emptied first, since its pointers refer to toasts
    // that fading_ owns and is about to delete.
    fadedRemoval_.cancel();
    faded_.clear();
    if (shown_) overlay_.remove_overlay(*shown_);
    shown_.reset();
    for (auto& toast : fading_) overlay_.remove_overlay(*toast);
    fading_.clear();
}

bool DownloadToasts::place(Gtk::Widget* widget, Gdk::Rectangle& allocation) {
    auto* toast = dynamic_cast<DownloadToast*>(widget);
    // False leaves other overlay children to the default placement.
    if (!toast) return false;
    // At the bottom left of the page area, so right of an expanded sidebar.
    double pageX = 0;
    double pageY = 0;
    if (!pageArea_.translate_coordinates(overlay_, 0, 0, pageX, pageY)) pageX = 0;
    int minimum = 0;
    int natural = 0;
    int ignored = 0;
    toast->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    // The height is measured for the chosen width, as wrapped text makes one depend on the other.
    // In an overlay 800 high, a toast 60 high gets y = 740.
    int width = natural;
    toast->measure(Gtk::Orientation::VERTICAL, width, minimum, natural, ignored, ignored);
    int height = natural;
    allocation = Gdk::Rectangle(static_cast<int>(pageX), overlay_.get_height() - height, width, height);
    return true;
}

}  // namespace korvalin
