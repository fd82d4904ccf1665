/*
 * Puts one download's row in a card and drives two separate clocks around it: a main loop timeout
 * that asks for dismissal, and a frame tick that moves the opacity. A list change refills the row,
 * and each hover report arms the timeout anew from the countdown. The callbacks hold `this`, so
 * the destructor disconnects them.
 */
#include "downloads/DownloadToast.h"

#include <glibmm/main.h>

#include <cmath>

#include "downloads/DownloadManager.h"
#include "downloads/DownloadRow.h"
#include "sidebar/RowParts.h"
#include "sidebar/SidebarView.h"

namespace korvalin {

namespace {
constexpr double fadeSeconds = 0.2;
}  // namespace

DownloadToast::DownloadToast(DownloadManager& manager, const UUID& id, std::function<void()> dismiss)
    : DownloadToast(manager, id, std::move(dismiss), SidebarView::steadyAnimationClock()) {}

DownloadToast::DownloadToast(DownloadManager& manager, const UUID& id, std::function<void()> dismiss,
                             AnimationClock clock)
    : manager_(manager), id_(id), dismiss_(std::move(dismiss)), countdown_(std::move(clock)) {
    set_margin(12);
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::END);
    card_.add_css_class("download-toast");
    card_.set_size_request(width, -1);
    row_ = Gtk::make_managed<DownloadRow>(manager);
    row_->set_hexpand(true);
    card_.append(*row_);
    append(card_);
    trackHover(card_, [this](bool entered) { setHovered(entered); });
    listChanged_ = manager_.downloads().changed.connect([this](Downloads::Field field) {
        if (field == Downloads::Field::list) update();
    });
    update();
    scheduleDismiss();
}

DownloadToast::~DownloadToast() {
    listChanged_.disconnect();
    dismissTimer_.disconnect();
    if (fadeTick_) remove_tick_callback(fadeTick_);
}

void DownloadToast::update() {
    // A download the list no longer has leaves an empty toast.
    auto download = manager_.downloads()[id_];
    card_.set_visible(download.has_value());
    if (download) row_->set(*download);
}

void DownloadToast::setHovered(bool hovered) {
    countdown_.setHovered(hovered);
    scheduleDismiss();
}

void DownloadToast::scheduleDismiss() {
    dismissTimer_.disconnect();
    auto left = countdown_.remaining();
    if (!left) return;
    // Rounded up, so the timer does not wake just before the wait is over: 3.9996 s left gives
    // 4000 ms, not 3999.
    auto milliseconds = static_cast<unsigned>(std::ceil(*left * 1000));
    dismissTimer_ = Glib::signal_timeout().connect(
        [this] {
            // The timeout and the countdown may run on different clocks, so an early wake-up waits
            // for the rest instead of dismissing.
            if (!countdown_.isDue()) {
                scheduleDismiss();
                return false;
            }
            if (dismiss_) dismiss_();
            return false;
        },
        milliseconds);
}

void DownloadToast::fadeIn() {
    set_opacity(0);
    fade(1, nullptr);
}

void DownloadToast::fadeOut(std::function<void()> done) {
    fade(0, std::move(done));
}

void DownloadToast::fade(double to, std::function<void()> done) {
    // A new fade replaces a running one, whose `done` is then dropped uncalled.
    if (fadeTick_) remove_tick_callback(fadeTick_);
    fadeTick_ = 0;
    if (!get_mapped()) {
        // Nothing draws it, so no frame would ever come.
        set_opacity(to);
        if (done) done();
        return;
    }
    // Starting from the present opacity avoids a jump when a fade-out interrupts a fade-in.
    double from = get_opacity();
    gint64 start = 0;
    fadeTick_ = add_tick_callback([this, from, to, start, done = std::move(done)](
                                      const Glib::RefPtr<Gdk::FrameClock>& clock) mutable {
        gint64 now = clock->get_frame_time();
        // Time counts from the first frame, in microseconds: 50000 after it, t is 0.25 of the
        // 200000 the fade takes.
        if (start == 0) start = now;
        double t = std::min(1.0, static_cast<double>(now - start) / (fadeSeconds * G_USEC_PER_SEC));
        set_opacity(from + (to - from) * t);
        if (t < 1) return true;
        // Cleared before `finish` runs, so a fade started there does not remove this tick, which
        // ends by returning false.
        fadeTick_ = 0;
        // Its owner must not destroy the toast from here, only later.
        if (auto finish = std::move(done)) finish();
        return false;
    });
}

}  // namespace korvalin
