/*
 * Shows the store's archive as a lazy list and keeps the two in step. update() copies the archive
 * into shown_ and hands the ids to the list, whose bind callback fills a row from that copy. Store
 * signals ask for an update through pendingUpdate_, while the constructor calls update() itself
 * once its widgets exist. Restoring, deleting and clearing act on the store alone, and its change
 * signal brings the result back here.
 */
#include "sidebar/ArchiveView.h"

#include <gtkmm/window.h>

#include <algorithm>

#include "common/ModalAlert.h"
#include "sidebar/ArchivedItemRow.h"
#include "sidebar/LazyRowList.h"
#include "sidebar/PopoverParts.h"
#include "sidebar/SidebarStyle.h"
#include "store/Browser.h"

namespace korvalin {

ArchiveView::ArchiveView(Browser& browser, std::function<void()> dismiss, std::shared_ptr<FaviconLoader> favicons,
                         Clock clock)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8), browser_(browser), dismiss_(std::move(dismiss)) {
    setUpPopoverContent(*this, width);
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    auto* title = makePopoverHeading("Archive");
    clearAll_.set_label("Clear All");
    clearAll_.set_has_frame(false);
    clearAll_.add_css_class("clear-all");
    clearAll_.signal_clicked().connect(sigc::mem_fun(*this, &ArchiveView::confirmClearAll));
    header->append(*title);
    header->append(clearAll_);
    append(*header);

    RelativeDateFormatter dates(std::move(clock));
    list_ = Gtk::make_managed<LazyRowList>(
        "Archive", [favicons, dates] { return Gtk::make_managed<ArchivedItemRow>(favicons, dates); },
        [this](Gtk::Widget& widget, const UUID& id) {
            auto found =
                std::find_if(shown_.begin(), shown_.end(), [&](const ArchivedItem& a) { return a.id() == id; });
            auto* row = dynamic_cast<ArchivedItemRow*>(&widget);
            // An id that is no longer in shown_ leaves the row as it was.
            if (found == shown_.end() || !row) return;
            // The row's callbacks capture the store and a copy of dismiss instead of this view, so
            // they need neither the view nor shown_ when they run.
            Browser& store = browser_;
            auto restoreAndClose = [&store, id, dismiss = dismiss_] {
                store.restoreArchivedItem(id);
                if (dismiss) dismiss();
            };
            row->set(*found, restoreAndClose, [&store, id] { store.deleteArchivedItem(id); });
        });
    append(*list_);
    focusFirstEntryOnOpen(*this, *list_);

    setUpEmptyText(emptyText_, "Unpinned Tabs and Splits you close appear here.");
    append(emptyText_);

    storeChanged_ = browser_.changed.connect(sigc::mem_fun(*this, &ArchiveView::storeDidChange));
    update();
}

ArchiveView::~ArchiveView() {
    storeChanged_.disconnect();
}

void ArchiveView::storeDidChange(BrowserField field) {
    // The Archive shown is the active Space's Profile's: a switch of Space changes it too.
    if (field == BrowserField::archives || field == BrowserField::state || field == BrowserField::profiles)
        pendingUpdate_.request();
}

void ArchiveView::update() {
    pendingUpdate_.cancel();
    // shown_ must hold the new archive before setIDs(), because the bind callback looks ids up in
    // it.
    shown_ = browser_.archive();
    std::vector<UUID> ids;
    ids.reserve(shown_.size());
    for (const ArchivedItem& archived : shown_) ids.push_back(archived.id());
    list_->setIDs(ids);
    bool empty = shown_.empty();
    list_->set_visible(!empty);
    emptyText_.set_visible(empty);
    clearAll_.set_visible(!empty);
    // In a private browser the active Space is not asked for and the button gets no Space colour.
    if (!browser_.isPrivate()) setSpaceColorClass(clearAll_, browser_.activeSpace().color);
}

void ArchiveView::confirmClearAll() {
    // The alert waits in a loop of its own; this view may be gone when it returns.
    Browser& store = browser_;
    auto* parent = dynamic_cast<Gtk::Window*>(get_root());
    // Cancel comes first, as the default: Return alone must not delete everything.
    int answer = runModalAlert(
        AlertText{"Delete everything in the Archive?", "This can't be undone.", {"Cancel", "Delete All"}, 1}, parent);
    // The answer counts the buttons from 0: 1 is "Delete All", and any other value leaves the
    // Archive alone.
    if (answer == 1) store.clearArchive();
}

ArchivedItemRow* ArchiveView::row(const UUID& id) const {
    return dynamic_cast<ArchivedItemRow*>(list_->row(id));
}

}  // namespace korvalin
