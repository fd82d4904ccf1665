#include "downloads/DownloadsButton.h"

#include <cmath>
#include <numbers>

#include "common/AccessibleText.h"
#include "downloads/DownloadManager.h"
#include "downloads/DownloadsView.h"
#include "sidebar/PopoverPlacement.h"
#include "sidebar/PopoverTooltips.h"
#include "sidebar/SidebarStyle.h"
#include "sidebar/Symbols.h"

namespace korvalin {

DownloadsButton::DownloadsButton(DownloadManager& manager) : manager_(manager) {
    set_has_frame(false);
    set_always_show_arrow(false);
    set_size_request(26, 24);
    setHelpAndLabel(*this, "Downloads");
    add_css_class("downloads-button");
    symbol_.set_from_icon_name(symbols::downloads);
    face_.set_child(symbol_);
    // Drawn over the symbol, a pixel outside it.
    ring_.set_content_width(18);
    ring_.set_content_height(18);
    ring_.set_halign(Gtk::Align::CENTER);
    ring_.set_valign(Gtk::Align::CENTER);
    ring_.set_can_target(false);
    ring_.set_draw_func(sigc::mem_fun(*this, &DownloadsButton::drawRing));
    face_.add_overlay(ring_);
    set_child(face_);
    popover_ = Gtk::make_managed<Gtk::Popover>();
    set_popover(*popover_);
    quietTooltipWhileOpen(*popover_);
    // Told as a dialog of its own when it opens, as the Archive is.
    setAccessibleRole(*popover_, GTK_ACCESSIBLE_ROLE_DIALOG);
    setAccessibleLabel(*popover_, "Downloads");
    keepInsideWindow(*popover_);
    // Above the button, as the bottom row's other popovers.
    set_direction(Gtk::ArrowType::UP);
    // The content is made for each opening and dropped with the next one.
    set_create_popup_func([this] { popover_->set_child(*Gtk::make_managed<DownloadsView>(manager_)); });
    listChanged_ = manager_.downloads().changed.connect([this](Downloads::Field field) {
        if (field == Downloads::Field::list) update();
    });
    update();
}

DownloadsButton::~DownloadsButton() {
    listChanged_.disconnect();
}

DownloadsView* DownloadsButton::view() const {
    return dynamic_cast<DownloadsView*>(popover_->get_child());
}

void DownloadsButton::update() {
    std::optional<double> progress = manager_.downloads().overallProgress();
    if (progress == progress_) return;
    progress_ = progress;
    // On the face only: the popover's content would inherit the button's colour.
    setStyleClass(face_, "dim-label", !progress_);
    setStyleClass(face_, "downloading", progress_.has_value());
    ring_.queue_draw();
}

void DownloadsButton::drawRing(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    if (!progress_ || *progress_ <= 0) return;
    Gdk::RGBA color = ring_.get_style_context()->get_color();
    cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());
    cr->set_line_width(2);
    cr->set_line_cap(Cairo::Context::LineCap::ROUND);
    double radius = std::min(width, height) / 2.0 - 1;
    constexpr double top = -std::numbers::pi / 2;
    // From the top, clockwise.
    cr->arc(width / 2.0, height / 2.0, radius, top, top + 2 * std::numbers::pi * std::min(*progress_, 1.0));
    cr->stroke();
}

}  // namespace korvalin
