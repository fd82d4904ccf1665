#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "web/FindBarRow.h"
#include "web/PageFinder.h"

namespace korvalin {

// The find bar of one pane: the search field, "n of m", previous and next,
// and "Done". It shows the finder's state and sends the user's input to it.
class FindBar : public Gtk::Box {
public:
    explicit FindBar(PageFinder& finder);
    ~FindBar() override;

private:
    void update();

    PageFinder& finder_;
    Gtk::Box search_;
    Gtk::Box buttons_;
    Gtk::Image icon_;
    Gtk::Entry field_;
    Gtk::Label matches_;
    Gtk::Box steps_;
    Gtk::Button previous_;
    Gtk::Button next_;
    Gtk::Button done_;
    // After the lines it holds, so it lets go of them before they go.
    FindBarRow row_;
    int focusRequests_;
    sigc::connection finderChanged_;
};

}  // namespace korvalin
