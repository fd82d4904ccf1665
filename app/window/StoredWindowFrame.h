#pragma once

#include <sigc++/connection.h>

#include <vector>

namespace Gtk {
class Window;
}

namespace korvalin {

class UserDefaults;

// Gives a window the size and maximized state stored in the preferences (a
// stored size that does not fit the monitor is ignored), then keeps them
// stored as the user changes them.
class StoredWindowFrame {
public:
    StoredWindowFrame(Gtk::Window& window, UserDefaults& defaults);
    ~StoredWindowFrame();
    StoredWindowFrame(const StoredWindowFrame&) = delete;
    StoredWindowFrame& operator=(const StoredWindowFrame&) = delete;

private:
    void restore();
    void save();

    Gtk::Window& window_;
    UserDefaults& defaults_;
    std::vector<sigc::connection> changes_;
    // A resize by the pointer changes the size many times a second: one write when it settles.
    sigc::connection pendingSave_;
};

}  // namespace korvalin
