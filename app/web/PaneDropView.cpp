/*
 * Connects GTK's drag signals to a preview box laid over the page area. The accept handler lets in
 * only drags whose text parses as a UUID; motion then resolves the pointer to a pane and edge
 * through the target and canDrop callbacks, and a drop resolves its own point the same way before
 * calling drop. The preview's frame is stored first and applied later, when the overlay asks for
 * its child's position.
 */
#include "web/PaneDropView.h"

#include <gtkmm/droptarget.h>

#include <cmath>

namespace korvalin {

namespace {

// The text of a drag that started in this application; none for drags from
// other programs, which carry no drag of ours.
std::optional<std::string> inAppDragText(const Glib::RefPtr<Gdk::Drop>& drop) {
    GdkDrag* drag = drop ? gdk_drop_get_drag(drop->gobj()) : nullptr;
    GdkContentProvider* content = drag ? gdk_drag_get_content(drag) : nullptr;
    if (!content) return std::nullopt;
    GValue value = G_VALUE_INIT;
    // The provider fills the value in the type it was initialised with, so the type must be set
    // before asking.
    g_value_init(&value, G_TYPE_STRING);
    std::optional<std::string> text;
    if (gdk_content_provider_get_value(content, &value, nullptr))
        if (const char* string = g_value_get_string(&value)) text = string;
    // Frees the string the value holds; the text was copied out before this.
    g_value_unset(&value);
    return text;
}

bool carriesOneItem(const Glib::RefPtr<Gdk::Drop>& drop) {
    auto text = inAppDragText(drop);
    return text && UUID::parse(*text);
}

}  // namespace

PaneDropView::PaneDropView() {
    set_hexpand(true);
    set_vexpand(true);
    preview_.add_css_class("korvalin-pane-drop-preview");
    // Keeps the preview from being picked as the widget under the pointer while it covers the
    // pane.
    preview_.set_can_target(false);
    preview_.set_visible(false);
    add_overlay(preview_);
    signal_get_child_position().connect(
        [this](Gtk::Widget* child, Gdk::Rectangle& place) {
            // Leaves every other overlay child to the overlay's default placement.
            if (child != &preview_) return false;
            place = Gdk::Rectangle(static_cast<int>(std::lround(previewFrame_.x)),
                                   static_cast<int>(std::lround(previewFrame_.y)),
                                   static_cast<int>(std::lround(previewFrame_.width)),
                                   static_cast<int>(std::lround(previewFrame_.height)));
            return true;
        },
        false);

    auto target = Gtk::DropTarget::create(G_TYPE_STRING, Gdk::DragAction::MOVE);
    // Seen before the web views, and declined for anything but our own item drags.
    target->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    target->signal_accept().connect([](const Glib::RefPtr<Gdk::Drop>& drop) { return carriesOneItem(drop); }, false);
    // Reads the text straight from the drag's content provider, because the target's own value
    // only arrives with the drop, while the preview needs the UUID during motion.
    auto moved = [this, target = target.get()](double x, double y) {
        auto text = inAppDragText(target->get_current_drop());
        bool takes = text && dragMoved(*text, x, y);
        // A refused text hides the preview inside dragMoved, so only the case without text is left
        // to handle here.
        if (!text) hidePreview();
        // An empty action tells the drag source that nothing would be taken at this point.
        return takes ? Gdk::DragAction::MOVE : static_cast<Gdk::DragAction>(0);
    };
    target->signal_enter().connect(moved, false);
    target->signal_motion().connect(moved, false);
    target->signal_leave().connect([this] { hidePreview(); }, false);
    target->signal_drop().connect(
        [this](const Glib::ValueBase& value, double x, double y) {
            if (!G_VALUE_HOLDS_STRING(value.gobj())) return false;
            const char* text = g_value_get_string(value.gobj());
            return dropped(text ? text : "", x, y);
        },
        false);
    add_controller(target);
}

PaneDropView::~PaneDropView() = default;

std::optional<PaneDropView::Place> PaneDropView::dropPlace(std::string_view text, double x, double y) const {
    std::optional<UUID> id = UUID::parse(text);
    if (!id || !target) return std::nullopt;
    std::optional<Pane> pane = target(x, y);
    // Without a canDrop callback no place is ever offered.
    if (!pane || !canDrop || !canDrop(*id, pane->id)) return std::nullopt;
    return Place{*id, nearestEdge(pane->frame, x, y), *pane};
}

bool PaneDropView::dragMoved(std::string_view text, double x, double y) {
    std::optional<Place> place = dropPlace(text, x, y);
    if (!place) {
        hidePreview();
        return false;
    }
    previewFrame_ = dropPreviewFrame(place->pane.frame, place->edge);
    preview_.set_visible(true);
    // Moving within the pane area leaves the preview visible, which alone causes no new layout;
    // this makes the overlay ask for the changed frame.
    queue_allocate();
    return true;
}

bool PaneDropView::dropped(std::string_view text, double x, double y) {
    hidePreview();
    // Worked out again from the drop point, so the result does not depend on the last motion seen.
    std::optional<Place> place = dropPlace(text, x, y);
    if (!place) return false;
    if (drop) drop(place->id, place->edge, place->pane.id);
    return true;
}

void PaneDropView::hidePreview() {
    preview_.set_visible(false);
}

std::optional<PaneRect> PaneDropView::previewFrame() const {
    return preview_.get_visible() ? std::optional(previewFrame_) : std::nullopt;
}

}  // namespace korvalin
