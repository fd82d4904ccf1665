/*
 * Draws the Command Bar and feeds keys, clicks and typed text into its model. Typing goes from the
 * field to model_.setText(); each change the model reports comes back through showModel(), which
 * throws the rows away and builds them anew. Return and row clicks both end in choose(), which
 * looks the index up in the model and hands the pick to onPick_. The keyboard focus is meant to
 * stay in the field, so the selected row is only a style class and an accessible state.
 */
#include "window/CommandBarView.h"

#include <adwaita.h>

#include <utility>

#include "common/AccessibleText.h"
#include "sidebar/FaviconView.h"
#include "store/Browser.h"
#include "window/CommandBarRowContent.h"

namespace korvalin {

namespace {

constexpr const char* css = R"(
.command-bar-backdrop { background-color: rgba(0, 0, 0, 0.12); }
.command-bar-panel {
    background-color: @popover_bg_color;
    color: @popover_fg_color;
    border-radius: 14px;
    box-shadow: 0 0 0 1px @shade_color, 0 0 0 1px alpha(@borders, 0.5), 0 8px 28px rgba(0, 0, 0, 0.3);
}
.command-bar-field, .command-bar-field:focus-within {
    font-size: 1.45em;
    background: none;
    border: none;
    outline: none;
    box-shadow: none;
}
.command-bar-header { font-size: 0.85em; font-weight: 600; opacity: 0.6; }
.command-bar-row { border-radius: 8px; padding: 6px 10px; }
.command-bar-row.selected { background-color: alpha(currentColor, 0.1); }
.command-bar-detail { font-size: 0.85em; opacity: 0.6; }
)";

constexpr int panelWidth = 640;
constexpr int panelTop = 140;
constexpr int panelInset = 16;
constexpr int iconSize = 16;

// The label is managed: the container it is appended to owns it, and removing it from there frees
// it. The returned reference is for setting it up and appending it.
Gtk::Label& makeLabel(const std::string& text, const char* cssClass = nullptr) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    label->set_single_line_mode(true);
    if (cssClass) label->add_css_class(cssClass);
    return *label;
}

Gtk::Image& makeIcon(const std::string& name) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(name);
    image->set_pixel_size(iconSize);
    image->add_css_class("dim-label");
    return *image;
}

}  // namespace

const char* CommandBarView::styleSheet() {
    return css;
}

CommandBarView::CommandBarView(Browser& browser, std::string initialText, OnPick onPick, OnDismiss onDismiss,
                               std::shared_ptr<FaviconLoader> favicons)
    : onPick_(std::move(onPick)),
      onDismiss_(std::move(onDismiss)),
      favicons_(std::move(favicons)),
      model_(std::move(initialText),
             [&browser](const std::string& text, std::function<void(CommandBarResults)> answer) {
                 // The browser is held by reference and used at each search, so it has to outlive
                 // this view.
                 browser.search(text, std::move(answer));
             }),
      style_(Gtk::CssProvider::create()) {
    style_->load_from_data(css);
    // The styles apply to the whole display, not just to this widget, which is why the destructor
    // has to take the provider out again.
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), style_,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    // A click anywhere outside the panel dismisses the bar.
    backdrop_.add_css_class("command-bar-backdrop");
    backdrop_.set_hexpand(true);
    backdrop_.set_vexpand(true);
    auto backdropClick = Gtk::GestureClick::create();
    backdropClick->signal_released().connect([this](int, double, double) { onDismiss_(); });
    backdrop_.add_controller(backdropClick);
    // The backdrop is the overlay's main child and the panel is laid above it as a sibling, so a
    // click on a row doesn't travel up to the backdrop's gesture.
    set_child(backdrop_);

    panel_.add_css_class("command-bar-panel");
    // As wide as it is meant to be, and narrower in a window with no room for that.
    GtkWidget* clamp = adw_clamp_new();
    adw_clamp_set_maximum_size(ADW_CLAMP(clamp), panelWidth);
    // With the threshold equal to the maximum, the panel takes the full width on offer up to 640
    // and stops there, instead of easing towards the maximum over a range of window widths.
    adw_clamp_set_tightening_threshold(ADW_CLAMP(clamp), panelWidth);
    adw_clamp_set_child(ADW_CLAMP(clamp), GTK_WIDGET(panel_.gobj()));
    gtk_widget_set_valign(clamp, GTK_ALIGN_START);
    gtk_widget_set_margin_top(clamp, panelTop);
    gtk_widget_set_margin_start(clamp, panelInset);
    gtk_widget_set_margin_end(clamp, panelInset);
    // The clamp is a plain C widget with no wrapper of its own here, so it is added through the C
    // call.
    gtk_overlay_add_overlay(gobj(), clamp);

    searchIcon_.set_from_icon_name("system-search-symbolic");
    searchIcon_.add_css_class("dim-label");
    field_.set_placeholder_text("Search or enter URL");
    setAccessibleLabel(field_, "Search or enter URL");
    field_.set_has_frame(false);
    field_.set_hexpand(true);
    field_.add_css_class("command-bar-field");
    searchRow_.set_margin(16);
    searchRow_.append(searchIcon_);
    searchRow_.append(field_);
    panel_.append(searchRow_);
    panel_.append(divider_);
    resultList_.set_margin(8);
    setAccessibleRole(resultList_, GTK_ACCESSIBLE_ROLE_LIST_BOX);
    setAccessibleLabel(resultList_, "Results");
    panel_.append(resultList_);

    // Arrow keys and Escape are seen before the field moves its cursor.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The handler's result decides whether the key goes on: true stops it here, false lets the
    // field have it. The false passed to connect() puts this handler before the default one.
    keys->signal_key_pressed().connect([this](guint key, guint, Gdk::ModifierType) { return onKeyPressed(key); },
                                       false);
    field_.add_controller(keys);
    // Return in the field picks the selected row. The index is read at that moment, so it follows
    // earlier arrow keys.
    field_.signal_activate().connect([this] { choose(model_.selection()); });

    model_.changed.connect([this] { showModel(); });
    // Filled before signal_changed is connected, so that setting the text doesn't reach the model
    // as an edit.
    field_.set_text(model_.initialText());
    field_.signal_changed().connect([this] { model_.setText(field_.get_text().raw()); });
    // Setting the initial text runs no search, but it clears the results and emits, which draws
    // the first rows. The changed handler has to be connected by now.
    model_.start();
    // A widget can't take the focus before it is in a window, so the grab waits until the view is
    // mapped.
    signal_map().connect([this] { field_.grab_focus(); });
}

CommandBarView::~CommandBarView() {
    // The panel is this view's own member: its clamp lets go of it before it goes.
    if (Gtk::Widget* clamp = panel_.get_parent(); clamp && ADW_IS_CLAMP(clamp->gobj()))
        adw_clamp_set_child(ADW_CLAMP(clamp->gobj()), nullptr);
    Gtk::StyleContext::remove_provider_for_display(Gdk::Display::get_default(), style_);
}

bool CommandBarView::onKeyPressed(guint key) {
    switch (key) {
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            // With no rows this is false, and the key falls through to the field.
            return model_.moveSelection(+1);
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            return model_.moveSelection(-1);
        case GDK_KEY_Escape:
            onDismiss_();
            return true;
        default:
            return false;
    }
}

void CommandBarView::choose(int index) {
    // An index past the last row picks nothing, so Return in a bar without rows has no effect. The
    // pick is a copy and stays valid whatever the callback does to the model.
    if (auto pick = model_.pick(index)) onPick_(*pick);
}

// Rebuilds the whole list, even when just the selection moved. The rows are managed, so removing
// them frees them along with their click gestures, and no old row can answer with an outdated
// index.
void CommandBarView::showModel() {
    while (Gtk::Widget* child = resultList_.get_first_child()) resultList_.remove(*child);
    std::vector<CommandBarSection> sections = model_.sections();
    // The field keeps the focus while the arrows move the highlight, so it
    // carries the highlighted result's title for a reader to say.
    std::string highlighted;
    if (auto pick = model_.selectedPick()) highlighted = CommandBarRowContent::of(*pick).title;
    setAccessibleDescription(field_, highlighted);
    // Without sections the divider and the list are both hidden, which leaves a panel with nothing
    // but the search row.
    divider_.set_visible(!sections.empty());
    resultList_.set_visible(!sections.empty());
    for (const CommandBarSection& section : sections) {
        if (section.title) {
            Gtk::Label& header = makeLabel(*section.title, "command-bar-header");
            header.set_margin_start(10);
            header.set_margin_end(10);
            header.set_margin_top(8);
            resultList_.append(header);
        }
        // Headers take no index: a section with firstIndex 4 and two picks gives rows 4 and 5, the
        // same numbers model_.pick() and the selection use.
        int index = section.firstIndex;
        for (const CommandBarPick& pick : section.picks) {
            resultList_.append(makeRow(pick, index, index == model_.selection()));
            ++index;
        }
    }
}

Gtk::Widget& CommandBarView::makeRow(const CommandBarPick& pick, int index, bool isSelected) {
    CommandBarRowContent content = CommandBarRowContent::of(pick);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    row->add_css_class("command-bar-row");
    if (isSelected) row->add_css_class("selected");
    setAccessibleRole(*row, GTK_ACCESSIBLE_ROLE_OPTION);
    setAccessibleLabel(*row, content.title);
    // Subtitle and hint are read out as the row's description, as its accessible label holds the
    // title alone.
    setAccessibleDescription(*row, listOfStates({content.subtitle.value_or(""), content.hint.value_or("")}));
    setAccessibleSelected(*row, isSelected);

    // The icon and the favicons exclude each other: a row with an icon name shows no favicons,
    // even if some are listed.
    if (content.iconName) {
        row->append(makeIcon(*content.iconName));
    } else {
        auto* icons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
        for (const std::optional<URL>& favicon : content.favicons)
            icons->append(*Gtk::make_managed<FaviconView>(favicons_, favicon));
        row->append(*icons);
    }

    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
    // The texts take the spare width, which pushes the hint to the row's end and leaves long
    // titles room before they are cut with an ellipsis.
    texts->set_hexpand(true);
    Gtk::Label& title = makeLabel(content.title);
    title.set_ellipsize(Pango::EllipsizeMode::END);
    texts->append(title);
    if (content.subtitle) {
        Gtk::Label& subtitle = makeLabel(*content.subtitle, "command-bar-detail");
        subtitle.set_ellipsize(Pango::EllipsizeMode::END);
        texts->append(subtitle);
    }
    row->append(*texts);
    if (content.hint) row->append(makeLabel(*content.hint, "command-bar-detail"));

    auto click = Gtk::GestureClick::create();
    // The captured index stays right for the row's lifetime, because each change in the model
    // rebuilds the rows.
    click->signal_released().connect([this, index](int, double, double) { choose(index); });
    row->add_controller(click);
    return *row;
}

}  // namespace korvalin
