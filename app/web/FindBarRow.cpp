/*
 * Places two child widgets side by side or, when their minimum widths don't fit, one below the
 * other. GTK first asks measure_vfunc for sizes and then gives the real ones to
 * size_allocate_vfunc. Both go by fitsOneLine(), and they must keep doing so: otherwise the height
 * asked for would belong to a different layout from the one drawn.
 */
#include "web/FindBarRow.h"

#include <algorithm>

namespace korvalin {

namespace {

struct Size {
    int minimum = 0, natural = 0;
};

Size measured(const Gtk::Widget& widget, Gtk::Orientation orientation, int forSize = -1) {
    Size size;
    int ignored = 0;
    widget.measure(orientation, forSize, size.minimum, size.natural, ignored, ignored);
    return size;
}

}  // namespace

FindBarRow::FindBarRow(Gtk::Widget& search, Gtk::Widget& buttons, int spacing)
    : Glib::ObjectBase("KorvalinFindBarRow"), search_(search), buttons_(buttons), spacing_(spacing) {
    search_.set_parent(*this);
    buttons_.set_parent(*this);
}

// GTK needs a custom widget to let go of its children before it is finalised. Both references are
// used here, so the children must still be alive.
FindBarRow::~FindBarRow() {
    search_.unparent();
    buttons_.unparent();
}

// A negative width means no limit and counts as one line. With minimums of 120 and 100 and a
// spacing of 8, a width of 228 fits and 227 does not.
bool FindBarRow::fitsOneLine(int width) const {
    return width < 0 || measured(search_, Gtk::Orientation::HORIZONTAL).minimum + spacing_ +
                                measured(buttons_, Gtk::Orientation::HORIZONTAL).minimum <=
                            width;
}

void FindBarRow::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                               int& minimumBaseline, int& naturalBaseline) const {
    // -1 tells GTK that the row has no baseline.
    minimumBaseline = naturalBaseline = -1;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        const Size search = measured(search_, orientation), buttons = measured(buttons_, orientation);
        // Narrowest on two lines; at ease on one.
        minimum = std::max(search.minimum, buttons.minimum);
        natural = search.natural + spacing_ + buttons.natural;
        return;
    }
    if (fitsOneLine(forSize)) {
        const Size search = measured(search_, orientation), buttons = measured(buttons_, orientation);
        minimum = std::max(search.minimum, buttons.minimum);
        natural = std::max(search.natural, buttons.natural);
        return;
    }
    // On two lines each child is measured for the full width, and the heights add up with the
    // spacing between them.
    const Size search = measured(search_, orientation, forSize), buttons = measured(buttons_, orientation, forSize);
    minimum = search.minimum + spacing_ + buttons.minimum;
    natural = search.natural + spacing_ + buttons.natural;
}

void FindBarRow::size_allocate_vfunc(int width, int height, int) {
    const Size buttons = measured(buttons_, Gtk::Orientation::HORIZONTAL);
    if (fitsOneLine(width)) {
        const Size search = measured(search_, Gtk::Orientation::HORIZONTAL);
        // The search takes what the buttons leave, the buttons no more than they ask.
        const int buttonsWidth =
            std::clamp(width - spacing_ - search.natural, buttons.minimum, std::max(buttons.minimum, buttons.natural));
        search_.size_allocate(Gtk::Allocation(0, 0, width - spacing_ - buttonsWidth, height), -1);
        buttons_.size_allocate(Gtk::Allocation(width - buttonsWidth, 0, buttonsWidth, height), -1);
        return;
    }
    const int searchHeight = measured(search_, Gtk::Orientation::VERTICAL, width).natural;
    const int buttonsWidth = std::min(width, buttons.natural);
    search_.size_allocate(Gtk::Allocation(0, 0, width, searchHeight), -1);
    // Starting at width - buttonsWidth puts the buttons at the right end. The max keeps their
    // height from going negative when the row gets less than the search line needs.
    buttons_.size_allocate(Gtk::Allocation(width - buttonsWidth, searchHeight + spacing_, buttonsWidth,
                                           std::max(0, height - searchHeight - spacing_)),
                           -1);
}

}  // namespace korvalin
