/*
 * Shows one download as an icon, a name, a progress bar, a status line and a button. The widgets
 * are laid out once; `set` refills them and keeps a copy of the download, whose state decides what
 * a click does. The same row can therefore be given new progress, a new state or another download.
 */
#include "downloads/DownloadRow.h"

#include <giomm/contenttype.h>
#include <giomm/file.h>

#include "common/AccessibleText.h"
#include "downloads/DownloadManager.h"
#include "downloads/DownloadStatus.h"
#include "platform/FileReveal.h"
#include "sidebar/Symbols.h"
#include "sidebar/TooltipText.h"

namespace korvalin {

namespace {

// Guessed from the name alone, without reading the file, so it also works before the file exists.
// An unknown type gets the icon of plain binary data.
Glib::RefPtr<Gio::Icon> iconOfType(const std::string& fileName) {
    bool uncertain = false;
    std::string type = Gio::content_type_guess(fileName, nullptr, 0, uncertain);
    return Gio::content_type_get_icon(type.empty() ? "application/octet-stream" : type);
}

// Asks the file system and waits for the answer, which is why `updateIcon` calls it only when
// something has changed.
Glib::RefPtr<Gio::Icon> iconOfFile(const Download& download) {
    try {
        auto info = Gio::File::create_for_uri(download.fileURL.absoluteString())->query_info("standard::icon");
        if (auto icon = info->get_icon()) return icon;
    } catch (const Glib::Error&) {
        // Gone or unreadable: the icon of its type will do.
    }
    return iconOfType(download.fileName());
}

}  // namespace

DownloadRow::DownloadRow(DownloadManager& manager) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), manager_(manager) {
    add_css_class("download-row");
    icon_.set_pixel_size(32);
    auto* text = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
    text->set_hexpand(true);
    text->set_valign(Gtk::Align::CENTER);
    name_.set_xalign(0);
    name_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    name_.set_single_line_mode(true);
    // Ellipsized to the width the row is given instead of widening it.
    name_.set_max_width_chars(1);
    status_.set_xalign(0);
    status_.set_ellipsize(Pango::EllipsizeMode::END);
    status_.set_single_line_mode(true);
    status_.set_max_width_chars(1);
    status_.add_css_class("caption");
    status_.add_css_class("dim-label");
    // Each pulse moves the bar's block by a fifth of its length.
    progress_.set_pulse_step(0.2);
    text->append(name_);
    text->append(progress_);
    text->append(status_);

    button_.set_has_frame(false);
    button_.set_size_request(20, 20);
    button_.set_valign(Gtk::Align::CENTER);
    button_.add_css_class("row-button");
    button_.add_css_class("dim-label");
    button_.signal_clicked().connect(sigc::mem_fun(*this, &DownloadRow::buttonClicked));

    append(icon_);
    append(*text);
    append(button_);
}

void DownloadRow::set(const Download& download) {
    // Kept for `buttonClicked`, which runs later and has only the row to go by.
    download_ = download;
    std::string fileName = download.fileName();
    name_.set_text(fileName);
    status_.set_text(downloadStatus(download));
    setTooltipText(*this, download.sourceURL ? download.sourceURL->absoluteString() : fileName);

    bool running = download.state == Download::State::downloading;
    progress_.set_visible(running);
    if (running) {
        if (auto fraction = download.fractionCompleted())
            progress_.set_fraction(*fraction);
        else
            // Each progress report moves it on while the size is unknown.
            progress_.pulse();
    }

    switch (download.state) {
        case Download::State::downloading:
            button_.set_icon_name(symbols::cancelDownload);
            setTooltipText(button_, "Cancel Download");
            setAccessibleLabel(button_, "Cancel Download");
            button_.set_visible(true);
            break;
        case Download::State::finished:
            button_.set_icon_name(symbols::showInFolder);
            setTooltipText(button_, "Show in Folder");
            setAccessibleLabel(button_, "Show in Folder");
            button_.set_visible(true);
            break;
        case Download::State::failed:
        case Download::State::cancelled:
            // Nothing is left to stop or to show. The icon and tooltip stay as they were, so they
            // may belong to an earlier state.
            button_.set_visible(false);
            break;
    }
    // The button's label is the same in many rows; the file name tells a screen reader's user
    // which download it acts on.
    setAccessibleDescription(button_, fileName);
    setAccessibleLabel(*this, fileName);
    updateIcon(download);
}

std::optional<std::string> DownloadRow::buttonHelp() const {
    // A hidden button may still carry "Cancel Download" from when the download ran, so its tooltip
    // is not given out.
    if (!button_.get_visible()) return std::nullopt;
    return button_.get_tooltip_text();
}

void DownloadRow::updateIcon(const Download& download) {
    // Progress reports leave both parts of the key alone, so the icon stays. It is looked up again
    // when the download finishes, as the file can then be asked for its own icon, or when the row
    // gets another download.
    std::pair<UUID, Download::State> key{download.id, download.state};
    if (iconFor_ == key) return;
    iconFor_ = key;
    bool finished = download.state == Download::State::finished;
    icon_.set(finished ? iconOfFile(download) : iconOfType(download.fileName()));
}

void DownloadRow::buttonClicked() {
    if (!download_) return;
    // A copy, so a `set` that comes while the manager cancels cannot change the id it is working
    // with.
    UUID id = download_->id;
    // The row's state may be behind; `cancel` ignores an id that is no longer running.
    if (download_->state == Download::State::downloading) return manager_.cancel(id);
    // Looked up again: the row may show a download the list no longer has.
    if (auto current = manager_.downloads()[id])
        showInFolder(current->fileURL);
}

}  // namespace korvalin
