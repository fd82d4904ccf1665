#pragma once

#include <gtkmm/widget.h>

namespace korvalin {

// The find bar's row: the search (icon, field, count) and after it the buttons
// (previous, next, Done) on one line; where a narrow pane has no room for both,
// the buttons go on a line of their own below, at the end, so the bar never
// reaches past its pane.
class FindBarRow : public Gtk::Widget {
public:
    FindBarRow(Gtk::Widget& search, Gtk::Widget& buttons, int spacing);
    ~FindBarRow() override;
    FindBarRow(const FindBarRow&) = delete;
    FindBarRow& operator=(const FindBarRow&) = delete;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    bool fitsOneLine(int width) const;

    Gtk::Widget& search_;
    Gtk::Widget& buttons_;
    int spacing_;
};

}  // namespace korvalin
