#pragma once

#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>

#include "base/RelativeDateFormatter.h"
#include "model/ArchivedItem.h"
#include "sidebar/ContextMenu.h"

namespace korvalin {

class FaviconLoader;

// One entry of the Archive popover: the favicons, title and addresses of the
// archived tab or split and how long ago it was archived. A click restores
// it; the delete button shows while the pointer is over the row or the
// keyboard (with its focus rings shown) is in it, so that it never takes the
// focus unseen. The list
// reuses rows, so one row shows different entries over its life.
class ArchivedItemRow : public Gtk::Box {
public:
    ArchivedItemRow(std::shared_ptr<FaviconLoader> favicons, RelativeDateFormatter dates);
    ~ArchivedItemRow() override;

    void set(const ArchivedItem& archived, std::function<void()> restore, std::function<void()> remove);

    // What the row's buttons and menu do, and what it shows, for the window's tests.
    void clickRestore() { g_signal_emit_by_name(restoreButton_.gobj(), "clicked"); }
    void clickDelete() { g_signal_emit_by_name(deleteButton_->gobj(), "clicked"); }
    bool isDeleteShown() const { return deleteButton_->get_can_target(); }
    std::string title() const { return title_.get_text(); }
    std::string address() const { return address_.get_text(); }

private:
    void showDelete();

    std::shared_ptr<FaviconLoader> favicons_;
    RelativeDateFormatter dates_;
    std::function<void()> restore_;
    std::function<void()> remove_;
    Gtk::Button restoreButton_;
    Gtk::Box faviconBox_{Gtk::Orientation::HORIZONTAL, 2};
    Gtk::Label title_;
    Gtk::Label address_;
    Gtk::Label age_;
    Gtk::Button* deleteButton_;
    ContextMenu menu_;
    bool hovered_ = false;
    bool holdsFocus_ = false;
    sigc::connection focusVisible_;
};

}  // namespace korvalin
