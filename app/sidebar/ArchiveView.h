#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <vector>

#include "base/Clock.h"
#include "common/IdleUpdate.h"
#include "model/ArchivedItem.h"
#include "store/BrowserField.h"

namespace korvalin {

class ArchivedItemRow;
class Browser;
class FaviconLoader;
class LazyRowList;

// The content of the Archive popover: the archived tabs and splits of the
// active Space's Profile, newest first, to restore, delete one by one or
// clear after a confirmation. It follows the store while it is shown.
class ArchiveView : public Gtk::Box {
public:
    static constexpr int width = 320;

    ArchiveView(Browser& browser, std::function<void()> dismiss, std::shared_ptr<FaviconLoader> favicons,
                Clock clock = systemClock());
    ~ArchiveView() override;

    // Asks whether to delete everything, then does so; "Clear All" runs it.
    void confirmClearAll();

    // What the view shows, for the window's tests.
    bool isEmptyTextShown() const { return emptyText_.get_visible(); }
    bool isClearAllShown() const { return clearAll_.get_visible(); }
    // The row of an entry, while it is on screen.
    ArchivedItemRow* row(const UUID& id) const;
    // Brings the view up to date with the store at once.
    void update();

private:
    void storeDidChange(BrowserField field);

    Browser& browser_;
    std::function<void()> dismiss_;
    std::vector<ArchivedItem> shown_;
    Gtk::Label emptyText_;
    Gtk::Button clearAll_;
    LazyRowList* list_;
    sigc::connection storeChanged_;
    IdleUpdate pendingUpdate_{[this] { update(); }};
};

}  // namespace korvalin
