#pragma once

#include <giomm/liststore.h>
#include <gtkmm/listview.h>
#include <gtkmm/widget.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/UUID.h"
#include "model/SidebarSection.h"

namespace korvalin {

// One line of the sidebar's column: either a part that is always there (the
// Favorites, a section's end, New Tab), or an item of a section, looked up by
// its ID when its row is shown.
struct SidebarEntry {
    Gtk::Widget* part = nullptr;
    SidebarSection section = SidebarSection::unpinned;
    UUID id;

    static SidebarEntry of(Gtk::Widget& part) { return {&part, SidebarSection::unpinned, {}}; }
    static SidebarEntry item(SidebarSection section, const UUID& id) { return {nullptr, section, id}; }

    friend bool operator==(const SidebarEntry&, const SidebarEntry&) = default;
};

class SidebarCell;

// The sidebar's column as a list whose rows are made only as they come near
// the view and are then bound again to whatever line stands at their place,
// so that a Space of many tabs, or a switch to one, costs about what a
// screenful of rows costs.
class SidebarList : public Gtk::ListView {
public:
    // Fills a cell for a line; called as lines come into view and on each update.
    using Bind = std::function<void(SidebarCell& cell, const SidebarEntry& entry)>;

    explicit SidebarList(Bind bind);
    ~SidebarList() override;

    // Shows these lines in this order; the cells in view are bound again at
    // once, the ones the list keeps beyond the view once the frame is drawn.
    void setEntries(std::vector<SidebarEntry> entries);
    const std::vector<SidebarEntry>& entries() const { return entries_; }
    // The cell of an item, while it is on screen.
    SidebarCell* cell(const UUID& id) const;

    // Moves the keyboard focus as GTK asks a widget to: into the list at the
    // first line in view that takes it (the last one going back), within the
    // focused line, and Up and Down to the next line that takes it, scrolling
    // there. The list's own handling knows nothing of lines whose holder takes
    // no focus (it skipped the whole list when the first line had none).
    bool moveFocus(Gtk::DirectionType direction);

    // Scrolls a line into view and, once it is laid out there, the widget
    // `part` gives within it (when it gives one): a tile of a tall grid. With
    // `focus` that widget then takes the keys.
    void reveal(std::size_t line, std::function<Gtk::Widget*()> part, bool focus = false);
    // Gives the keys to a line, or the first after it that takes them, scrolling there.
    bool focusLine(std::size_t line) { return focusFrom(line, 1); }

private:
    class Line;
    static constexpr std::size_t firstLines = 48;

    // Makes the model hold the first `count` entries.
    void showLines(std::size_t count);
    // The index in `entries_` of the line a bound cell shows.
    std::optional<std::size_t> lineOf(SidebarCell* cell) const;
    SidebarCell* boundCell(std::size_t line) const;
    // Whether a cell is on screen or near enough to come there with the next scroll.
    bool isNearView(SidebarCell& cell) const;
    // Binds a cell whose binding waits, now: it is about to be read or focused.
    SidebarCell* fresh(SidebarCell* cell) const;
    // Runs `then` once the main loop is idle after the next frame; the loop is
    // idle before it too, while the frame clock waits for its time.
    void whenIdleAfterFrame(sigc::connection& connection, std::function<void()> then);
    void bindWaiting();
    // Focuses the first line from `line` on, stepping by `step`, that takes the focus.
    bool focusFrom(std::size_t line, int step, bool scrolled = false);
    bool enter(bool forward);
    // The line's holder that has the window's focus now, if any.
    Gtk::Widget* focusedHolder() const;

    Bind bind_;
    std::vector<SidebarEntry> entries_;
    Glib::RefPtr<Gio::ListStore<Line>> model_;
    // The cells in view and the places they show; the model keeps the places alive.
    std::map<SidebarCell*, Line*> bound_;
    sigc::connection rest_;
    // Cells out of view still showing the lines that stood at their places
    // before the last update; they are bound again after the next frame.
    mutable std::set<SidebarCell*> waiting_;
    sigc::connection waitingBind_;
    sigc::connection waitingScroll_;
    // A line being scrolled into view to take the focus.
    sigc::connection pendingFocus_;
    sigc::connection pendingReveal_;
};

}  // namespace korvalin
