/*
 * Lays out the find controls and keeps them in step with a PageFinder, which holds the query, the
 * match count and the current match. Typing, keys and buttons only call the finder; its `changed`
 * signal then brings the result back through update(). The finder is held by reference and must
 * outlive the bar.
 */
#include "web/FindBar.h"

#include <gtkmm/eventcontrollerkey.h>

#include "common/AccessibleText.h"

namespace korvalin {

namespace {

constexpr int spacing = 8;
constexpr int fieldMinimumChars = 6;
constexpr int fieldNaturalChars = 20;

}  // namespace

// focusRequests_ starts at the finder's present count, so requests made before the bar existed
// don't count as new in update(). The field gets its first focus when it is mapped.
FindBar::FindBar(PageFinder& finder)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL),
      finder_(finder),
      search_(Gtk::Orientation::HORIZONTAL, spacing),
      buttons_(Gtk::Orientation::HORIZONTAL, spacing),
      steps_(Gtk::Orientation::HORIZONTAL),
      done_("Done"),
      row_(search_, buttons_, spacing),
      focusRequests_(finder.focusRequests()) {
    // Room for the shadow around the row.
    set_margin(12);
    row_.add_css_class("korvalin-find-bar-row");
    row_.set_valign(Gtk::Align::CENTER);
    row_.set_hexpand(true);
    append(row_);

    icon_.set_from_icon_name("edit-find-symbolic");
    icon_.add_css_class("dim-label");
    field_.set_placeholder_text("Find in Page");
    setAccessibleLabel(field_, "Find in Page");
    field_.set_hexpand(true);
    // Narrow in a narrow pane, about a sentence wide where there is room.
    field_.set_width_chars(fieldMinimumChars);
    field_.set_max_width_chars(fieldNaturalChars);
    // Set before signal_changed is connected, so that filling in the old query doesn't send it
    // back to the finder as a new one.
    field_.set_text(finder.query());
    matches_.add_css_class("dim-label");
    matches_.add_css_class("numeric");

    previous_.set_icon_name("go-up-symbolic");
    setHelpAndLabel(previous_, "Previous Match (Shift+Ctrl+G)");
    next_.set_icon_name("go-down-symbolic");
    setHelpAndLabel(next_, "Next Match (Ctrl+G)");
    steps_.add_css_class("linked");
    steps_.append(previous_);
    steps_.append(next_);

    for (Gtk::Widget* item : std::initializer_list<Gtk::Widget*>{&icon_, &field_, &matches_}) search_.append(*item);
    buttons_.append(steps_);
    buttons_.append(done_);

    field_.signal_changed().connect([this] { finder_.setQuery(field_.get_text()); });
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType state) {
            if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter) {
                // Shift+Return goes to the previous match and plain Return to the next; other
                // modifiers make no difference. Returning true keeps the key from the entry.
                finder_.find((state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK);
                return true;
            }
            if (key == GDK_KEY_Escape) {
                finder_.hide();
                return true;
            }
            return false;
        },
        false);
    // Before the entry's inner text widget, which would take plain Return as its own activation.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    field_.add_controller(keys);
    previous_.signal_clicked().connect([this] { finder_.find(true); });
    next_.signal_clicked().connect([this] { finder_.find(false); });
    done_.signal_clicked().connect([this] { finder_.hide(); });
    // The field takes the focus when the bar comes on screen.
    field_.signal_map().connect([this] { field_.grab_focus(); });

    finderChanged_ = finder_.changed.connect([this] { update(); });
    update();
}

FindBar::~FindBar() {
    // The slot is a lambda holding `this`, which sigc can't drop by itself, so a finder that lives
    // on would otherwise call into a destroyed bar.
    finderChanged_.disconnect();
}

void FindBar::update() {
    // While the user types, the text already equals the query. Setting it again would move the
    // cursor and emit `changed`, which calls setQuery() and could come back here.
    if (field_.get_text().raw() != finder_.query()) field_.set_text(finder_.query());
    matches_.set_text(PageFinder::matchText(finder_.matchCount(), finder_.currentMatch()));
    // A count that is absent and a count of 0 both turn the step buttons off; a count of 3 turns
    // them on.
    steps_.set_sensitive(finder_.matchCount().value_or(0) != 0);
    // The finder asks for focus by changing a number. Comparing it with the last one seen keeps
    // ordinary updates, such as a new count, from taking the focus from the page.
    if (finder_.focusRequests() != focusRequests_) {
        focusRequests_ = finder_.focusRequests();
        field_.grab_focus();
    }
}

}  // namespace korvalin
