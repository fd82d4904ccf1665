/*
 * Supplies the behaviour that sidebar rows, tiles and split members share: buttons, clicks,
 * keyboard focus, hover, menus and dragging. The helpers attach controllers to a widget the caller
 * owns, and the widget then owns the controllers and the callbacks in them. For menus,
 * rowMenuModel and addRowAction meet through rowActionName, so an entry finds its action only if
 * the group is inserted under the prefix the model was given.
 */
#include "sidebar/RowParts.h"

#include <gtkmm/dragsource.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/widgetpaintable.h>

#include "common/AccessibleText.h"
#include "sidebar/TooltipText.h"

namespace korvalin {

Gtk::Button* makeRowButton(const char* symbol, const std::string& help, std::function<void()> action) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_icon_name(symbol);
    button->set_has_frame(false);
    button->set_size_request(18, 18);
    button->set_valign(Gtk::Align::CENTER);
    setTooltipText(*button, help);
    setAccessibleLabel(*button, labelOfHelp(help));
    button->add_css_class("row-button");
    button->add_css_class("dim-label");
    button->signal_clicked().connect(std::move(action));
    return button;
}

void onPrimaryClick(Gtk::Widget& widget, std::function<void()> clicked) {
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    // Captures the bare pointer: a counted reference held by the gesture's own handler would keep
    // the gesture alive for good.
    click->signal_released().connect([click = click.get(), clicked = std::move(clicked)](int, double, double) {
        // Claiming the press stops gestures of the widgets around this one from acting on the same
        // click.
        click->set_state(Gtk::EventSequenceState::CLAIMED);
        clicked();
    });
    widget.add_controller(click);
}

namespace {

// A box passes the focus on to its children and never holds it itself; a row,
// tile or member holds it, and Tab goes on from it into its own buttons.
gboolean focusSelfFirst(GtkWidget* widget, GtkDirectionType direction) {
    auto* parentClass = GTK_WIDGET_CLASS(g_type_class_peek_parent(GTK_WIDGET_GET_CLASS(widget)));
    if (gtk_widget_has_focus(widget)) {
        if (direction != GTK_DIR_TAB_FORWARD) return FALSE;
        return parentClass->focus(widget, direction);
    }
    // A focus child counts only while the window's focus is within it: GTK keeps
    // one behind after the focus left through the row's menu.
    GtkRoot* root = gtk_widget_get_root(widget);
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    if (gtk_widget_get_focus_child(widget) && focus && gtk_widget_is_ancestor(focus, widget)) {
        // With the focus on a button, the box tries the next one first. When none is left, going
        // backward falls through to the widget itself, while other directions leave it.
        if (parentClass->focus(widget, direction)) return TRUE;
        if (direction != GTK_DIR_TAB_BACKWARD) return FALSE;
    }
    if (!gtk_widget_get_focusable(widget) || !gtk_widget_is_sensitive(widget)) return FALSE;
    if (GtkRoot* root = gtk_widget_get_root(widget)) gtk_root_set_focus(root, widget);
    return gtk_widget_has_focus(widget);
}

// Replaces the box's own way of grabbing, which would hand the focus to a child. Fails while the
// widget is not in a window.
gboolean grabSelf(GtkWidget* widget) {
    GtkRoot* root = gtk_widget_get_root(widget);
    if (!root || !gtk_widget_get_focusable(widget)) return FALSE;
    gtk_root_set_focus(root, widget);
    return TRUE;
}

// Only classes of their own are changed, never a type that other widgets share.
void holdFocusItself(Gtk::Widget& widget) {
    // The handlers are set on the class, so they apply to each widget of that type, and setting
    // them again changes nothing. gtkmm gives the prefix checked below to types registered under a
    // name of their own; a plain Gtk::Box lacks it and is left alone.
    GtkWidgetClass* klass = GTK_WIDGET_GET_CLASS(widget.gobj());
    if (!g_str_has_prefix(G_OBJECT_CLASS_NAME(klass), "gtkmm__CustomObject_") || !GTK_IS_BOX(widget.gobj())) return;
    klass->focus = focusSelfFirst;
    klass->grab_focus = grabSelf;
}

}  // namespace

void activateFromKeyboard(Gtk::Widget& widget, std::function<void()> activate) {
    holdFocusItself(widget);
    widget.set_focusable(true);
    // A click shows the tab without leaving the focus ring behind on the row.
    widget.set_focus_on_click(false);
    widget.add_css_class("keyboard-reachable");
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [&widget, activate = std::move(activate)](guint key, guint, Gdk::ModifierType state) {
            // The row's own buttons answer their keys themselves.
            if (!widget.has_focus()) return false;
            // Only these three modifiers count, so Num Lock or Caps Lock does not disable the
            // keys, while Ctrl+Return stays free for shortcuts.
            if ((state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                          Gdk::ModifierType::SHIFT_MASK)) != Gdk::ModifierType{})
                return false;
            switch (key) {
                case GDK_KEY_Return:
                case GDK_KEY_KP_Enter:
                case GDK_KEY_ISO_Enter:
                case GDK_KEY_space:
                case GDK_KEY_KP_Space:
                    activate();
                    return true;
                default:
                    return false;
            }
        },
        false);
    widget.add_controller(keys);
}

void showOnHover(Gtk::Button& button, bool hovered) {
    // Opacity alone would leave an unseen button that still catches clicks and Tab, so targeting
    // and focus go with it.
    button.set_opacity(hovered ? 1 : 0);
    button.set_can_target(hovered);
    button.set_focusable(hovered);
}

void setButtonSymbol(Gtk::Button& button, const char* symbol) {
    if (button.get_icon_name().raw() != symbol) button.set_icon_name(symbol);
}

// Both the menu model and the action group take their names from here; a name spelled differently
// in one of them would leave the entry without an action.
std::string rowActionName(RowAction action) {
    switch (action) {
        case RowAction::split:
            return "split";
        case RowAction::togglePinned:
            return "toggle-pinned";
        case RowAction::addToFavorites:
            return "add-to-favorites";
        case RowAction::toggleReminder:
            return "toggle-reminder";
        case RowAction::resetToHome:
            return "reset-to-home";
        case RowAction::close:
            return "close";
        case RowAction::unsplit:
            return "unsplit";
        case RowAction::removeFromFavorites:
            return "remove-from-favorites";
    }
    return {};
}

// Collects entries into a section until a divider closes it. Empty sections are skipped, so
// leading, trailing or doubled dividers leave no trace: divider, "Close Tab" becomes one section
// with one entry. With the prefix "row" that entry runs "row.close".
Glib::RefPtr<Gio::Menu> rowMenuModel(const RowMenu& entries, const std::function<std::string(RowAction)>& prefix) {
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    for (const RowMenuEntry& entry : entries) {
        if (!entry.action) {
            if (section->get_n_items() > 0) menu->append_section(section);
            // A new object is needed, since the menu still refers to the section just appended and
            // later entries would land in that one.
            section = Gio::Menu::create();
            continue;
        }
        section->append(entry.title, prefix(*entry.action) + "." + rowActionName(*entry.action));
    }
    // The last section has no divider after it to close it.
    if (section->get_n_items() > 0) menu->append_section(section);
    return menu;
}

void addRowAction(const Glib::RefPtr<Gio::SimpleActionGroup>& group, RowAction action, std::function<void()> run) {
    group->add_action(rowActionName(action), [run = std::move(run)] { run(); });
}

void trackHover(Gtk::Widget& widget, std::function<void(bool)> entered) {
    auto motion = Gtk::EventControllerMotion::create();
    // Both handlers need the callback, so each keeps a copy.
    motion->signal_enter().connect([entered](double, double) { entered(true); });
    motion->signal_leave().connect([entered] { entered(false); });
    widget.add_controller(motion);
}

void attachDragPayload(Gtk::Widget& widget, std::function<std::string()> payload, Gtk::Widget* shown) {
    auto source = Gtk::DragSource::create();
    source->set_actions(Gdk::DragAction::MOVE);
    Gtk::Widget* picture = shown ? shown : &widget;
    source->signal_prepare().connect(
        [dragged = &widget, picture, source = source.get(), payload = std::move(payload)](
            double x, double y) -> Glib::RefPtr<Gdk::ContentProvider> {
            // Without an icon the toolkit would show the payload, an internal
            // ID; the pointer keeps its place on the row's picture.
            double pictureX = x, pictureY = y;
            // The grab point is measured in the dragged widget but the icon shows the picture. For
            // a widget at (30, 5) inside the picture, grabbed at (4, 6), the hot spot is (34, 11).
            dragged->translate_coordinates(*picture, x, y, pictureX, pictureY);
            // The current image is a still, so the picture does not follow later changes to the
            // row, such as its hover buttons fading.
            source->set_icon(Gtk::WidgetPaintable::create(*picture)->get_current_image(), static_cast<int>(pictureX),
                             static_cast<int>(pictureY));
            Glib::Value<Glib::ustring> value;
            value.init(Glib::Value<Glib::ustring>::value_type());
            // Asked at the start of each drag, so a widget that was given another item since hands
            // out the present ID.
            value.set(payload());
            return Gdk::ContentProvider::create(value);
        },
        false);
    widget.add_controller(source);
}

}  // namespace korvalin
