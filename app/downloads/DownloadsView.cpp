/*
 * Keeps a list of rows in step with the manager's downloads. List changes only request a pending
 * update, and `update` then hands over the current IDs in order and shows either the list or the
 * empty text. The list makes and fills its rows through two callbacks, which look a download up by
 * its ID.
 */
#include "downloads/DownloadsView.h"

#include "downloads/DownloadManager.h"
#include "downloads/DownloadRow.h"
#include "sidebar/LazyRowList.h"
#include "sidebar/PopoverParts.h"

namespace korvalin {

DownloadsView::DownloadsView(DownloadManager& manager) : Gtk::Box(Gtk::Orientation::VERTICAL, 8), manager_(manager) {
    setUpPopoverContent(*this, width);
    append(*makePopoverHeading("Downloads"));
    list_ = Gtk::make_managed<LazyRowList>(
        "Downloads", [&manager] { return Gtk::make_managed<DownloadRow>(manager); },
        [&manager](Gtk::Widget& widget, const UUID& id) {
            auto* row = dynamic_cast<DownloadRow*>(&widget);
            // A download gone from the manager by now leaves the row as it was.
            if (auto download = manager.downloads()[id]; row && download) row->set(*download);
        });
    append(*list_);
    setUpEmptyText(emptyText_, "Files you download appear here.");
    append(emptyText_);
    listChanged_ = manager_.downloads().changed.connect([this](Downloads::Field field) {
        if (field == Downloads::Field::list) pendingUpdate_.request();
    });
    update();
}

DownloadsView::~DownloadsView() {
    listChanged_.disconnect();
}

void DownloadsView::update() {
    // This call does the work of a request still waiting, so that one is dropped.
    pendingUpdate_.cancel();
    const std::vector<Download>& list = manager_.downloads().list();
    std::vector<UUID> ids;
    ids.reserve(list.size());
    for (const Download& download : list) ids.push_back(download.id);
    list_->setIDs(ids);
    list_->set_visible(!list.empty());
    emptyText_.set_visible(list.empty());
}

DownloadRow* DownloadsView::row(const UUID& id) const {
    return dynamic_cast<DownloadRow*>(list_->row(id));
}

}  // namespace korvalin
