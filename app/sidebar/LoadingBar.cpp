/*
 * Draws the progress line and runs its frames. update() passes changes to a FillingBar, then
 * starts a tick callback if something moves; each frame advances the bar and queues a redraw, and
 * draw() reads width and opacity from it.
 */
#include "sidebar/LoadingBar.h"

namespace korvalin {

// bar_ copies the member clock_, which is declared and so initialised first; the parameter has
// been moved from by then.
LoadingBar::LoadingBar(AnimationClock clock)
    : clock_(std::move(clock)), bar_(std::make_unique<FillingBar>(std::nullopt, clock_)) {
    set_content_height(2);
    set_valign(Gtk::Align::END);
    set_can_target(false);
    set_draw_func(sigc::mem_fun(*this, &LoadingBar::draw));
}

void LoadingBar::update(const std::optional<UUID>& focusedTabID, std::optional<double> progress,
                        const Gdk::RGBA& color) {
    color_ = color;
    // A new bar drops the previous tab's running fill or fade.
    if (focusedTabID != focusedTabID_) {
        focusedTabID_ = focusedTabID;
        progress_ = progress;
        bar_ = std::make_unique<FillingBar>(progress, clock_);
    } else if (progress != progress_) {
        progress_ = progress;
        bar_->progressDidChange(progress);
    }
    keepAnimating();
    queue_draw();
}

void LoadingBar::keepAnimating() {
    // A nonzero tick_ means a callback is already installed, so there is at most one.
    if (tick_ || !bar_->isAnimating()) return;
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        bar_->tick();
        queue_draw();
        if (bar_->isAnimating()) return true;
        // Returning false removes the callback; without the reset, no later animation could start.
        tick_ = 0;
        return false;
    });
}

void LoadingBar::draw(const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height) {
    double opacity = bar_->opacity();
    if (opacity <= 0) return;
    cairo->set_source_rgba(color_.get_red(), color_.get_green(), color_.get_blue(), color_.get_alpha() * opacity);
    cairo->rectangle(0, 0, width * bar_->shownProgress(), height);
    cairo->fill();
}

}  // namespace korvalin
