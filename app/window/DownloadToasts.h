#pragma once

#include <gtkmm/overlay.h>
#include <sigc++/connection.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/UUID.h"
#include "common/IdleUpdate.h"
#include "window/DownloadToastFollower.h"

namespace korvalin {

class CommandBarHost;
class DownloadManager;
class DownloadToast;

// A toast over the window's page area for each new download, at the bottom
// left of the page area; a newer one replaces the shown one, which otherwise
// fades out when its download says so.
class DownloadToasts {
public:
    // Toasts lie in `overlay`, below the window's Command Bar, beside `pageArea`.
    DownloadToasts(DownloadManager& downloadManager, Gtk::Overlay& overlay, Gtk::Widget& pageArea,
                   CommandBarHost& commandBar);
    ~DownloadToasts();
    DownloadToasts(const DownloadToasts&) = delete;
    DownloadToasts& operator=(const DownloadToasts&) = delete;

    // The toast of the newest download while it is shown.
    DownloadToast* shown() const { return shown_.get(); }
    // Stops following the downloads and removes every toast.
    void removeAll();

private:
    void show(const UUID& id);
    // Fades the shown toast out when it is that download's.
    void fadeOut(const UUID& id);
    void removeFaded();
    bool place(Gtk::Widget* widget, Gdk::Rectangle& allocation);

    DownloadManager& downloadManager_;
    Gtk::Overlay& overlay_;
    Gtk::Widget& pageArea_;
    CommandBarHost& commandBar_;
    std::optional<DownloadToastFollower> follower_;
    sigc::connection downloadsObservation_;
    sigc::connection placement_;
    std::unique_ptr<DownloadToast> shown_;
    // Toasts fading out, kept until their fade ends; then removed a turn later.
    std::vector<std::unique_ptr<DownloadToast>> fading_;
    std::vector<DownloadToast*> faded_;
    IdleUpdate fadedRemoval_{[this] { removeFaded(); }};
};

}  // namespace korvalin
