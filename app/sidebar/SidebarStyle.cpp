/*
 * Builds the sidebar's style sheet as text and puts on widgets the classes its rules look for. The
 * sheet is a fixed block, then a set of rules for each Space colour, then the drop indicators and
 * the Favorites' tiles; makeSidebarStyle loads it into a provider, which the caller has to
 * install. The setters work at run time by switching classes, so a change of colour or fill needs
 * no new sheet. Both sides get a colour's class name from spaceClass, which keeps the rules and
 * the widgets in step.
 */
#include "sidebar/SidebarStyle.h"

#include <array>

#include "sidebar/FavoriteTileStyle.h"

namespace korvalin {

namespace {

// What a drop would do, drawn in the accent colour on the rows and zones
// under the drag: a line where the item would go, or a ring around the row
// it would join.
constexpr const char* dropIndicatorCss = R"(
.drop-above, .split-row.drop-target { box-shadow: 0 -2px 0 0 @accent_bg_color; }
.drop-split { box-shadow: inset 0 0 0 2px @accent_bg_color; }
.section-end.drop-target { box-shadow: inset 0 2px 0 0 @accent_bg_color; border-radius: 1px; }
)";

// The order must match the values of TabRowFill, since setRowFill uses the value as an index here.
// "fill-clear" has no rule in the sheet's fixed block or colour rules, and "fill-due" is coloured
// just together with a Space's class.
constexpr std::array<const char*, 5> fillClasses{"fill-picked", "fill-visible", "fill-hovered", "fill-due",
                                                 "fill-clear"};

// The one place where a colour's class name is made. The style sheet and setSpaceColorClass must
// both use it, or a widget would carry a class that no rule matches.
std::string spaceClass(SpaceColor color) {
    return "space-" + std::string(rawValue(color));
}

}  // namespace

// The text goes straight into CSS, also inside alpha(), so it has to stay an opaque colour in a
// form that GTK's parser reads. A new Space colour needs a case here, or it falls through to the
// gray at the end.
std::string spaceColorHex(SpaceColor color) {
    switch (color) {
        case SpaceColor::blue:
            return "#3584e4";
        case SpaceColor::purple:
            return "#9141ac";
        case SpaceColor::pink:
            return "#e66197";
        case SpaceColor::red:
            return "#e01b24";
        case SpaceColor::orange:
            return "#ff7800";
        case SpaceColor::yellow:
            return "#f6d32d";
        case SpaceColor::green:
            return "#33d17a";
        case SpaceColor::teal:
            return "#2190a4";
        case SpaceColor::gray:
            return "#77767b";
    }
    // Reached just for a value that is none of the cases above; without it the function would end
    // without returning a string.
    return "#77767b";
}

// Puts the whole sheet together anew on each call. It depends on no window or Space: the rules for
// all colours are in it at once, and the classes on a widget choose among them.
std::string sidebarStyleSheet() {
    // Among rules that match the same widget, the one with more classes wins, and the later one on
    // a tie. The private window's rule for a visible row names four classes and so beats the plain
    // `.sidebar-row.fill-visible` with two, although it stands earlier. Keep this in mind when
    // moving or shortening a selector.
    std::string css = R"(
.sidebar { padding: 0 10px 10px 10px; }
.sidebar.private-window { background-color: rgb(28, 27, 34); color: #ffffff; }
/* A Private Window's sidebar is dark whatever the desktop's style: its
   buttons, fields, rows and popovers draw light on dark over the tint. */
.sidebar.private-window button, .sidebar.private-window entry, .sidebar.private-window text,
.sidebar.private-window label { color: #ffffff; }
.sidebar.private-window .dim-label { color: alpha(#ffffff, 0.6); }
.sidebar.private-window popover > contents, .sidebar.private-window popover > arrow {
    background-color: rgb(54, 53, 61); color: #ffffff; border-color: alpha(#000000, 0.5); }
.sidebar.private-window popover label, .sidebar.private-window popover modelbutton { color: #ffffff; }
.sidebar.private-window .sidebar-row.fill-visible, .sidebar.private-window .split-row.fill-visible,
.sidebar.private-window .split-member.focused { background-color: alpha(#ffffff, 0.16); }
.sidebar.private-window .address-field { background-color: alpha(#ffffff, 0.1); }
.sidebar.private-window selection { background-color: alpha(#78aeed, 0.5); color: #ffffff; }
.sidebar-row { border-radius: 8px; padding: 7px 10px; }
.sidebar-row.fill-picked { background-color: alpha(@accent_bg_color, 0.25); }
.sidebar-row.fill-visible { background-color: alpha(@theme_base_color, 0.8); }
.sidebar-row.fill-hovered { background-color: alpha(currentColor, 0.08); }
.split-row { border-radius: 8px; padding: 2px; background-color: alpha(currentColor, 0.04); }
.split-row.fill-hovered { background-color: alpha(currentColor, 0.08); }
.split-row.fill-visible { background-color: alpha(@theme_base_color, 0.5); }
.split-member { border-radius: 6px; padding: 5px 8px; }
.split-member.focused { background-color: @theme_base_color; }
/* Icon buttons of the top row at 22 pixels and the window buttons a little
   apart from the others, so that every control fits a 200-pixel sidebar. */
.sidebar-top-row { margin-left: -8px; margin-right: -8px; }
.sidebar-top-row button { min-width: 22px; padding-left: 0; padding-right: 0; margin: 0; }
.sidebar-top-row windowcontrols { border-spacing: 2px; }
.sidebar-top-row windowcontrols > button { margin: 0; }
.sidebar-top-row windowcontrols.start { margin-right: 2px; }
.sidebar-top-row windowcontrols.end { margin-left: 2px; }
.sidebar-top-row scrolledwindow, .sidebar-top-row viewport { background: none; }
/* The ring of whatever the keyboard moved to: rows, tiles, Space icons. */
.keyboard-reachable:focus-visible { outline: 2px solid alpha(@accent_color, 0.7); outline-offset: -2px; }
.sidebar.private-window .keyboard-reachable:focus-visible { outline-color: alpha(#78aeed, 0.8); }
.row-button { min-width: 18px; min-height: 18px; padding: 0; margin: 0; border: none; }
.address-field { border-radius: 8px; background-color: alpha(currentColor, 0.08); }
.address-button { padding: 7px 0 7px 10px; }
.downloads-button .downloading { color: @accent_bg_color; }
.lazy-row-list, .sidebar-list { background: none; }
/* The column's scroll bar lies on the sidebar's tint, a little apart from the rows and tiles. */
.sidebar-column > scrollbar { background: none; border: none; box-shadow: none; }
.sidebar-column > scrollbar.vertical { margin-left: 4px; }
.lazy-row-list > row, .sidebar-list > row { padding: 0; margin-bottom: 2px; background: none; }
.archived-item-row { border-radius: 6px; }
.archived-item-row.hovered { background-color: alpha(currentColor, 0.08); }
.archived-item-restore { padding: 5px 4px 5px 8px; }
.download-row { padding: 5px 8px; }
.download-toast { border-radius: 10px; border: 1px solid alpha(currentColor, 0.15); padding: 4px;
                  background-color: @theme_base_color; box-shadow: 0 2px 8px rgba(0, 0, 0, 0.2); }
.reminders-badge { color: #ffffff; font-size: 9px; font-weight: bold; padding: 0 3px; min-width: 8px;
                   min-height: 14px; border-radius: 7px; }
.reminder-row { border-radius: 6px; padding: 5px 8px; }
.reminder-row.hovered { background-color: alpha(currentColor, 0.08); }
.reminder-row.due .reminder-time { font-weight: 600; }
.reminder-group { font-size: smaller; font-weight: 600; padding: 6px 8px 0 8px; }
.space-icon { border-radius: 6px; }
.space-icon.hovered:not(.active) { background-color: alpha(currentColor, 0.1); }
.space-icon.drop-target { box-shadow: inset 0 0 0 2px @accent_bg_color; }
.space-initial { font-size: smaller; font-weight: 600; }
.extension-icon-button { padding: 0; min-width: 26px; min-height: 24px; }
.extension-badge { color: #ffffff; background-color: #8e8e93; font-size: 8px; font-weight: 600;
                   padding: 0 2px; border-radius: 999px; }
.extensions-menu { margin: 2px; }
.extensions-menu-run, .extensions-menu-entry { padding: 6px; }
.extensions-menu-empty { padding: 6px; }
.extension-pinned { color: @accent_color; }
.private-label { padding: 6px 0; font-weight: 600; border-top: 1px solid alpha(currentColor, 0.15); }
)";
    // Adds the nine rules that depend on a Space's colour. Purple, for example, gives the sidebar
    // `alpha(#9141ac, 0.12)`, a tint of 12 percent, and its active Space icon the same colour at
    // 35 percent. Where two classes are joined without a space, as in the rule for a due row, one
    // widget must carry both.
    for (SpaceColor color : spaceColorAllCases) {
        std::string name = spaceClass(color);
        std::string hex = spaceColorHex(color);
        css += ".sidebar." + name + " { background-color: alpha(" + hex + ", 0.12); }\n";
        css += ".sidebar-row." + name + ".fill-due { background-color: alpha(" + hex + ", 0.18); }\n";
        css += ".clear-all." + name + " { color: " + hex + "; }\n";
        css += ".reminder-bell.due." + name + " { color: " + hex + "; }\n";
        css += ".reminders-button.has-reminders." + name + " .reminders-face { color: " + hex + "; }\n";
        css += ".reminders-badge." + name + " { background-color: " + hex + "; }\n";
        css += ".reminder-row." + name + ".due { background-color: alpha(" + hex + ", 0.15); }\n";
        css += ".reminder-row." + name + ".due .reminder-time { color: " + hex + "; }\n";
        css += ".space-icon.active." + name + " { background-color: alpha(" + hex + ", 0.35); }\n";
    }
    // The indicators are box shadows, which take no room, so rows do not shift during a drag. The
    // line of `.drop-above` is a shadow moved up by 2 pixels, which falls into the 2-pixel margin
    // below the list's previous row.
    css += dropIndicatorCss;
    css += favoriteTileCss();
    return css;
}

// Each call makes a separate provider with its own copy of the rules. It has no effect until it is
// added to a display or a widget's style context.
Glib::RefPtr<Gtk::CssProvider> makeSidebarStyle() {
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(sidebarStyleSheet());
    return provider;
}

// Can be called again with the same state: GTK ignores adding a class that is there or removing
// one that is not.
void setStyleClass(Gtk::Widget& widget, const char* name, bool on) {
    if (on)
        widget.add_css_class(name);
    else
        widget.remove_css_class(name);
}

// Goes through all the fill classes, so the row's earlier fill is cleared without anyone having to
// remember it. A fill with the value 1 turns "fill-visible" on and the other four off.
void setRowFill(Gtk::Widget& row, TabRowFill fill) {
    for (std::size_t i = 0; i < fillClasses.size(); ++i)
        setStyleClass(row, fillClasses[i], i == static_cast<std::size_t>(fill));
}

// Leaves the widget with the class of `color` and takes away those of the other Space colours, so
// a widget that moves to another Space does not match two sets of colour rules. Its other classes
// stay as they are.
void setSpaceColorClass(Gtk::Widget& widget, SpaceColor color) {
    for (SpaceColor each : spaceColorAllCases) {
        std::string name = spaceClass(each);
        setStyleClass(widget, name.c_str(), each == color);
    }
}

}  // namespace korvalin
