/*
 * Lets widgets accept dragged items, which travel as strings holding a UUID. Both attach functions
 * create a string drop target, connect its enter, motion, leave and drop signals, and hand it to
 * the widget as a controller. They differ in strictness: the general one refuses text that is no
 * UUID, while the row one accepts the drag and ignores such text at the drop.
 */
#include "sidebar/ItemDrop.h"

#include <gtkmm/droptarget.h>

#include "sidebar/SidebarStyle.h"

namespace korvalin {

namespace {

// A value of another type and a null string both give nullopt, so callers have a single failure
// case.
std::optional<std::string> droppedText(const Glib::ValueBase& value) {
    if (!G_VALUE_HOLDS_STRING(value.gobj())) return std::nullopt;
    const char* text = g_value_get_string(value.gobj());
    return text ? std::optional<std::string>(text) : std::nullopt;
}

Glib::RefPtr<Gtk::DropTarget> makeStringTarget() {
    return Gtk::DropTarget::create(G_TYPE_STRING, Gdk::DragAction::MOVE);
}

// At most one of the two classes is on the row; nullopt or any other place removes both.
void showRowDropPlace(Gtk::Widget& row, std::optional<RowDropPlace> place) {
    setStyleClass(row, "drop-above", place == RowDropPlace::above);
    setStyleClass(row, "drop-split", place == RowDropPlace::split);
}

}  // namespace

std::optional<UUID> droppedItemID(std::string_view text) {
    return UUID::parse(text);
}

void attachItemDropDestination(Gtk::Widget& widget, std::function<void(const UUID&)> perform,
                               std::function<void(bool)> isTargeted) {
    auto target = makeStringTarget();
    // The text arrives while the drag is still over the widget, so other text never looks acceptable.
    target->set_preload(true);
    auto targeted = [isTargeted](bool on) {
        if (isTargeted) isTargeted(on);
    };
    // The handler keeps a plain pointer to the target. A RefPtr held by the target's own signal
    // would form a cycle and keep it alive for good.
    auto hover = [target = target.get(), targeted](double, double) {
        Glib::ValueBase value = target->get_value();
        // Until the text has arrived there is nothing to test, so the drag counts as acceptable;
        // the next motion tests again.
        if (G_IS_VALUE(value.gobj())) {
            auto text = droppedText(value);
            if (!text || !droppedItemID(*text)) {
                targeted(false);
                // An empty action tells GTK that a drop here is refused.
                return static_cast<Gdk::DragAction>(0);
            }
        }
        targeted(true);
        return Gdk::DragAction::MOVE;
    };
    target->signal_enter().connect(hover, false);
    target->signal_motion().connect(hover, false);
    target->signal_leave().connect([targeted] { targeted(false); }, false);
    target->signal_drop().connect(
        [perform = std::move(perform), targeted](const Glib::ValueBase& value, double, double) {
            targeted(false);
            // Parsed again, because hovering may have accepted the drag before its text was there.
            // Returning false reports the drop as not handled.
            auto text = droppedText(value);
            std::optional<UUID> id = text ? droppedItemID(*text) : std::nullopt;
            if (!id) return false;
            perform(*id);
            return true;
        },
        false);
    widget.add_controller(target);
}

void attachRowDropTarget(Gtk::Widget& row, std::function<void(const UUID&, RowDropPlace)> perform) {
    auto target = makeStringTarget();
    Gtk::Widget* widget = &row;
    // The height is read on each event, so the place stays right if the row is resized during a
    // drag.
    auto follow = [widget](double, double y) {
        showRowDropPlace(*widget, rowDropPlace(y, widget->get_height()));
        return Gdk::DragAction::MOVE;
    };
    target->signal_enter().connect(follow, false);
    target->signal_motion().connect(follow, false);
    target->signal_leave().connect([widget] { showRowDropPlace(*widget, std::nullopt); }, false);
    target->signal_drop().connect(
        [widget, perform = std::move(perform)](const Glib::ValueBase& value, double, double y) {
            // The place is fixed where the drop happens.
            RowDropPlace place = rowDropPlace(y, widget->get_height());
            // The mark is cleared before perform runs, which may change the list this row belongs
            // to.
            showRowDropPlace(*widget, std::nullopt);
            auto text = droppedText(value);
            // Text that names no item is taken and changes nothing.
            if (std::optional<UUID> id = text ? droppedItemID(*text) : std::nullopt) perform(*id, place);
            return true;
        },
        false);
    row.add_controller(target);
}

}  // namespace korvalin
