#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

#include <string>
#include <vector>

#include "common/IdleUpdate.h"

namespace korvalin {

class Browser;

// The strip at the top of a window that says what the store could not read or
// save: a banner while saves fail, and the start-up notices, each shown once
// until the user closes it.
class StoreBanner : public Gtk::Box {
public:
    explicit StoreBanner(Browser& browser);
    ~StoreBanner() override;
    StoreBanner(const StoreBanner&) = delete;
    StoreBanner& operator=(const StoreBanner&) = delete;

private:
    void update();
    void showNextNotice();

    Browser& browser_;
    Gtk::Revealer failureRevealer_;
    Gtk::Label failureLabel_;
    Gtk::Revealer noticeRevealer_;
    Gtk::Box noticeBox_{Gtk::Orientation::HORIZONTAL};
    Gtk::Label noticeLabel_;
    Gtk::Button noticeClose_;
    std::vector<std::string> notices_;
    IdleUpdate pendingUpdate_{[this] { update(); }};
    sigc::connection changed_;
};

}  // namespace korvalin
