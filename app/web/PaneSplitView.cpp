/*
 * Turns fractions into a pixel layout and pointer drags back into fractions. Layout, hit testing
 * and dragging derive the dividers afresh from sizes_ through positions(); the only pixel position
 * kept is the start of a drag. A press runs beginDrag, which sets dragged_; moveDrag then rewrites
 * sizes_ and queues an allocation, and endDrag clears dragged_ and reports through didResize.
 */
#include "web/PaneSplitView.h"

#include <gtkmm/eventcontrollermotion.h>

#include <cmath>

#include "web/PaneGeometry.h"

namespace korvalin {

PaneSplitView::PaneSplitView(SplitAxis axis)
    : along_(axis == SplitAxis::horizontal ? Gtk::Orientation::HORIZONTAL : Gtk::Orientation::VERTICAL) {
    set_hexpand(true);
    set_vexpand(true);
    // Before the panes see the press, so a press beside a divider drags it.
    drag_ = Gtk::GestureDrag::create();
    drag_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    drag_->signal_drag_begin().connect([this](double x, double y) {
        // Claiming the press keeps it from the panes' own gestures; denying it lets a press away
        // from the dividers go on to the page.
        drag_->set_state(beginDrag(x, y) ? Gtk::EventSequenceState::CLAIMED : Gtk::EventSequenceState::DENIED);
    });
    drag_->signal_drag_update().connect([this](double dx, double dy) { moveDrag(dx, dy); });
    drag_->signal_drag_end().connect([this](double, double) { endDrag(); });
    add_controller(drag_);

    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_motion().connect([this](double x, double y) {
        bool over = divider(along_ == Gtk::Orientation::HORIZONTAL ? x : y).has_value();
        // The pointer can leave the grab zone during a drag, for example when the divider stops at
        // a minimum extent, so dragged_ keeps the resize cursor.
        if (over || dragged_) {
            set_cursor(along_ == Gtk::Orientation::HORIZONTAL ? "col-resize" : "row-resize");
        } else {
            gtk_widget_set_cursor(gobj(), nullptr);
        }
    });
    add_controller(motion);
}

PaneSplitView::~PaneSplitView() {
    // GTK needs children unparented before their parent is finalized; children_ deletes the
    // widgets only after this body.
    for (auto& child : children_) child->unparent();
}

void PaneSplitView::append(std::unique_ptr<Gtk::Widget> child) {
    child->set_parent(*this);
    children_.push_back(std::move(child));
    queue_resize();
}

void PaneSplitView::setSizes(std::vector<double> sizes) {
    if (sizes == sizes_) return;
    sizes_ = std::move(sizes);
    // Fractions don't enter measure_vfunc, so a new allocation is enough.
    queue_allocate();
}

std::vector<int> PaneSplitView::positions(int total) const {
    std::vector<double> sizes = sizes_;
    // Three children with two fractions get a third each. The max keeps an empty view from
    // dividing by zero.
    if (sizes.size() != children_.size())
        sizes.assign(children_.size(), 1.0 / std::max<std::size_t>(1, children_.size()));
    return paneGeometry::dividerPositions(sizes, total, dividerThickness);
}

std::optional<std::vector<double>> PaneSplitView::shares() const {
    if (children_.empty()) return std::nullopt;
    int total = length();
    return paneGeometry::shares(paneGeometry::childExtents(positions(total), total, dividerThickness));
}

Gtk::SizeRequestMode PaneSplitView::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void PaneSplitView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                  int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
    for (const auto& child : children_) {
        int childMinimum = 0, childNatural = 0, ignored = 0;
        child->measure(orientation, -1, childMinimum, childNatural, ignored, ignored);
        if (orientation == along_) {
            minimum += childMinimum;
            natural += childNatural;
        } else {
            minimum = std::max(minimum, childMinimum);
            natural = std::max(natural, childNatural);
        }
    }
    if (orientation == along_ && !children_.empty()) {
        int dividers = static_cast<int>(children_.size() - 1) * dividerThickness;
        minimum += dividers;
        natural += dividers;
    }
}

void PaneSplitView::size_allocate_vfunc(int width, int height, int) {
    bool horizontal = along_ == Gtk::Orientation::HORIZONTAL;
    int total = horizontal ? width : height;
    std::vector<int> extents = paneGeometry::childExtents(positions(total), total, dividerThickness);
    int start = 0;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Gtk::Allocation allocation =
            horizontal ? Gtk::Allocation(start, 0, extents[i], height) : Gtk::Allocation(0, start, width, extents[i]);
        children_[i]->size_allocate(allocation, -1);
        // Two extents of 100 start at 0 and 101; the pixel between them is the divider and belongs
        // to no child.
        start += extents[i] + dividerThickness;
    }
}

std::optional<std::size_t> PaneSplitView::divider(double at) const {
    std::vector<int> current = positions(length());
    for (std::size_t i = 0; i < current.size(); ++i) {
        // A divider at 100 is grabbed from 96 up to but not including 105. Where two zones
        // overlap, the lower index wins.
        if (at >= current[i] - grabDistance && at < current[i] + dividerThickness + grabDistance) return i;
    }
    return std::nullopt;
}

bool PaneSplitView::beginDrag(double x, double y) {
    dragged_ = divider(along_ == Gtk::Orientation::HORIZONTAL ? x : y);
    if (!dragged_) return false;
    // Gesture offsets count from the press, not from the last update, so moveDrag adds them to the
    // divider's place at the press.
    dragStart_ = positions(length())[*dragged_];
    sharesBeforeDrag_ = shares();
    return true;
}

void PaneSplitView::moveDrag(double dx, double dy) {
    if (!dragged_) return;
    int total = length();
    int to = dragStart_ + static_cast<int>(std::lround(along_ == Gtk::Orientation::HORIZONTAL ? dx : dy));
    auto moved = paneGeometry::movingDivider(positions(total), *dragged_, to, total, dividerThickness, minimumExtent);
    auto newShares = paneGeometry::shares(paneGeometry::childExtents(moved, total, dividerThickness));
    if (newShares) setSizes(*newShares);
}

void PaneSplitView::endDrag() {
    if (!dragged_) return;
    // Cleared before the callback, so a didResize that comes back into this view finds no drag
    // under way.
    dragged_.reset();
    auto after = shares();
    // Both sides come from shares(), so pixel rounding affects them alike and a press without
    // movement reports nothing.
    if (after && after != sharesBeforeDrag_ && didResize) didResize(*after);
}

}  // namespace korvalin
