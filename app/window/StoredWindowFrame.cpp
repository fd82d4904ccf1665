/*
 * Puts a window back to its stored size and maximized state, then writes later changes to the
 * preferences. The constructor restores before it connects the watchers, so restoring schedules no
 * write through them. Each change restarts one timer that ends in save(), and the destructor saves
 * at once if that timer is still waiting.
 */
#include "window/StoredWindowFrame.h"

#include <gtkmm/window.h>

#include <algorithm>

#include "platform/UserDefaults.h"
#include "window/WindowFrame.h"

namespace korvalin {

namespace {

constexpr unsigned settleMilliseconds = 400;

// The largest monitor's size: the stored size must fit on one of them.
std::pair<std::optional<int>, std::optional<int>> monitorSize() {
    auto display = Gdk::Display::get_default();
    // Without a display both limits are empty, and parse() then accepts sizes from 1 up.
    if (!display) return {};
    auto monitors = display->get_monitors();
    std::optional<int> width, height;
    for (guint i = 0; i < monitors->get_n_items(); ++i) {
        auto monitor = std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(i));
        if (!monitor) continue;
        Gdk::Rectangle geometry;
        monitor->get_geometry(geometry);
        width = std::max(width.value_or(0), geometry.get_width());
        height = std::max(height.value_or(0), geometry.get_height());
    }
    return {width, height};
}

}  // namespace

StoredWindowFrame::StoredWindowFrame(Gtk::Window& window, UserDefaults& defaults)
    : window_(window), defaults_(defaults) {
    restore();
    auto changed = [this] {
        // Dropping the earlier timer starts the wait again: changes at 0, 100 and 300 ms give one
        // write at about 700 ms.
        pendingSave_.disconnect();
        pendingSave_ = Glib::signal_timeout().connect(
            [this] {
                save();
                // False ends the timer, so connected() in the destructor is true only while a
                // write is still due.
                return false;
            },
            settleMilliseconds);
    };
    changes_.push_back(window_.property_default_width().signal_changed().connect(changed));
    changes_.push_back(window_.property_default_height().signal_changed().connect(changed));
    changes_.push_back(window_.property_maximized().signal_changed().connect(changed));
}

StoredWindowFrame::~StoredWindowFrame() {
    // The handlers capture this object, so they go before it does.
    for (sigc::connection& change : changes_) change.disconnect();
    // A change still settling is kept, as the window was last.
    if (pendingSave_.connected()) save();
    pendingSave_.disconnect();
}

void StoredWindowFrame::restore() {
    std::optional<std::string> stored = defaults_.stringValue(WindowFrame::preferenceKey);
    if (!stored) return;
    auto [width, height] = monitorSize();
    std::optional<WindowFrame> frame = WindowFrame::parse(*stored, width, height);
    if (!frame) return;
    window_.set_default_size(frame->width, frame->height);
    if (frame->maximized) window_.maximize();
}

void StoredWindowFrame::save() {
    int width = 0, height = 0;
    // The default size is the size the window has when not maximized.
    window_.get_default_size(width, height);
    // Without a usable size nothing is written, and the frame stored earlier stays.
    if (width < 1 || height < 1) return;
    WindowFrame frame{width, height, window_.is_maximized()};
    defaults_.setString(WindowFrame::preferenceKey, frame.text());
}

}  // namespace korvalin
