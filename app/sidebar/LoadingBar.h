#pragma once

#include <gdkmm/rgba.h>
#include <gtkmm/drawingarea.h>

#include <memory>
#include <optional>

#include "base/UUID.h"
#include "sidebar/FillingBar.h"

namespace korvalin {

// The 2-point page-load line along the bottom of the address field. Each
// newly focused tab gets a fresh bar, so a tab that is already loading shows
// its progress at once.
class LoadingBar : public Gtk::DrawingArea {
public:
    explicit LoadingBar(AnimationClock clock);

    void update(const std::optional<UUID>& focusedTabID, std::optional<double> progress, const Gdk::RGBA& color);

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height);
    void keepAnimating();

    AnimationClock clock_;
    std::optional<UUID> focusedTabID_;
    std::optional<double> progress_;
    std::unique_ptr<FillingBar> bar_;
    Gdk::RGBA color_;
    guint tick_ = 0;
};

}  // namespace korvalin
