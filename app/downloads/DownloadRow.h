#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

#include <optional>
#include <string>

#include "downloads/Download.h"

namespace korvalin {

class DownloadManager;

// One download as the downloads popover and the toast show it: its file's
// icon and name, a progress bar while it runs, its status line, and a button
// to cancel it while it runs or to show it in its folder once finished.
// Lists reuse rows, so one row shows different downloads over its life.
class DownloadRow : public Gtk::Box {
public:
    explicit DownloadRow(DownloadManager& manager);

    void set(const Download& download);

    // What the row shows and its button, for tests.
    std::string fileName() const { return name_.get_text(); }
    std::string status() const { return status_.get_text(); }
    // The button's help text, or nothing when the row has no button.
    std::optional<std::string> buttonHelp() const;
    void clickButton() { g_signal_emit_by_name(button_.gobj(), "clicked"); }

private:
    void updateIcon(const Download& download);
    void buttonClicked();

    DownloadManager& manager_;
    std::optional<Download> download_;
    // The icon is looked up again only when the file or its state changes.
    std::optional<std::pair<UUID, Download::State>> iconFor_;
    Gtk::Image icon_;
    Gtk::Label name_;
    Gtk::ProgressBar progress_;
    Gtk::Label status_;
    Gtk::Button button_;
};

}  // namespace korvalin
