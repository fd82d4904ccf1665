#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <vector>

#include "base/Clock.h"
#include "common/IdleUpdate.h"
#include "model/ReminderGroup.h"
#include "store/BrowserField.h"

namespace korvalin {

class Browser;
class FaviconLoader;
class ReminderRow;

// The content of the reminders popover: every reminder of the window's store
// under its Favorites or Space heading, to show its tab, remove it or close
// the tab, and "Clear All". It follows the store while it is shown, and the
// times left move on at each minute.
class RemindersView : public Gtk::Box {
public:
    static constexpr int width = 320;
    static constexpr int listHeight = 420;

    RemindersView(Browser& browser, std::function<void()> dismiss, std::shared_ptr<FaviconLoader> favicons,
                  Clock clock = systemClock());
    ~RemindersView() override;

    // What the view shows, for the window's tests.
    bool isHintShown() const { return hint_.get_visible(); }
    bool isClearAllShown() const { return clearAll_.get_visible(); }
    Gtk::Button& clearAll() { return clearAll_; }
    const std::vector<ReminderRow*>& rows() const { return rows_; }
    // Brings the view up to date with the store at once.
    void update();

private:
    void storeDidChange(BrowserField field);
    // Re-arms itself for the start of every minute.
    void scheduleMinute();

    Browser& browser_;
    std::function<void()> dismiss_;
    std::shared_ptr<FaviconLoader> favicons_;
    Clock clock_;
    std::vector<ReminderGroup> shown_;
    bool shownOnce_ = false;
    Gtk::Button clearAll_;
    Gtk::Label hint_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box list_{Gtk::Orientation::VERTICAL, 2};
    std::vector<ReminderRow*> rows_;
    sigc::connection storeChanged_;
    sigc::connection minuteTimer_;
    IdleUpdate pendingUpdate_{[this] { update(); }};
};

}  // namespace korvalin
