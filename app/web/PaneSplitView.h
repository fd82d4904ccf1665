#pragma once

#include <gtkmm/gesturedrag.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model/SplitLayout.h"

namespace korvalin {

// Lays out any number of children along one axis at given fractions, with
// thin invisible dividers between them that the user can drag.
class PaneSplitView : public Gtk::Widget {
public:
    static constexpr int dividerThickness = 1;
    // How far from a divider a press still grabs it: the panes' margins.
    static constexpr int grabDistance = 4;
    // A drag never makes a child shorter than this, so no share becomes 0.
    static constexpr int minimumExtent = 40;

    explicit PaneSplitView(SplitAxis axis);
    ~PaneSplitView() override;

    void append(std::unique_ptr<Gtk::Widget> child);
    std::size_t childCount() const { return children_.size(); }
    Gtk::Widget& child(std::size_t index) const { return *children_[index]; }

    // The children's fractions, one per child; other counts share equally.
    void setSizes(std::vector<double> sizes);
    // The children's current extents over their sum; absent without extent.
    std::optional<std::vector<double>> shares() const;

    // Called with the new shares when a divider drag changed them.
    std::function<void(const std::vector<double>&)> didResize;

    // A drag as the pointer gesture drives it, in the view's coordinates: a
    // press near a divider grabs it; the release reports changed shares once.
    // Answers whether the press grabbed a divider.
    bool beginDrag(double x, double y);
    void moveDrag(double dx, double dy);
    void endDrag();

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    int length() const { return along_ == Gtk::Orientation::HORIZONTAL ? get_width() : get_height(); }
    std::vector<int> positions(int total) const;
    // The divider under a point along the axis, if any.
    std::optional<std::size_t> divider(double at) const;
    Gtk::Orientation along_;
    std::vector<std::unique_ptr<Gtk::Widget>> children_;
    std::vector<double> sizes_;
    Glib::RefPtr<Gtk::GestureDrag> drag_;
    std::optional<std::size_t> dragged_;
    int dragStart_ = 0;
    std::optional<std::vector<double>> sharesBeforeDrag_;
};

}  // namespace korvalin
