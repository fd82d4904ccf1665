#include "sidebar/SidebarList.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/noselection.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <optional>

#include "common/AccessibleText.h"
#include "sidebar/ArrowKeys.h"
#include "sidebar/SidebarCell.h"

namespace korvalin {

// The list model's item: a place in the list, showing whatever line stands
// there now. Places are kept across updates so that the list keeps its cells
// and only binds them again, instead of making cells for new items.
class SidebarList::Line : public Glib::Object {
public:
    static Glib::RefPtr<Line> create(const SidebarEntry& entry) {
        return Glib::make_refptr_for_instance<Line>(new Line(entry));
    }
    SidebarEntry entry;
    // Taken out of the list: its cell may still be bound until the list lets go of it.
    bool isGone = false;

protected:
    explicit Line(const SidebarEntry& entry) : Glib::ObjectBase(typeid(Line)), entry(entry) {}
};

namespace {

bool holdsFocus(SidebarCell& cell) {
    Gtk::Widget* holder = cell.get_parent();
    return holder && gtk_widget_get_focus_child(holder->gobj()) != nullptr;
}

}  // namespace

// A type of its own, so that the focus handling set on its class below leaves
// every other list view of the program as it is.
SidebarList::SidebarList(Bind bind)
    : Glib::ObjectBase("KorvalinSidebarList"), bind_(std::move(bind)), model_(Gio::ListStore<Line>::create()) {
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        item->set_activatable(false);
        item->set_selectable(false);
        item->set_child(*Gtk::make_managed<SidebarCell>());
    });
    factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto line = std::dynamic_pointer_cast<Line>(item->get_item());
        auto* cell = dynamic_cast<SidebarCell*>(item->get_child());
        if (!line || !cell) return;
        // Clicks go to the rows; the list's own row takes no focus from the page.
        if (Gtk::Widget* holder = cell->get_parent()) {
            holder->set_focusable(false);
            holder->set_focus_on_click(false);
        }
        bound_[cell] = line.get();
        waiting_.erase(cell);
        bind_(*cell, line->entry);
    });
    factory->signal_unbind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* cell = dynamic_cast<SidebarCell*>(item->get_child());
        if (!cell) return;
        bound_.erase(cell);
        waiting_.erase(cell);
        // A part must be free to show in another cell; rows stay to be reused.
        if (cell->child() && !cell->holdsRow()) cell->setChild(nullptr);
    });
    factory->signal_teardown().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        if (auto* cell = dynamic_cast<SidebarCell*>(item->get_child())) {
            bound_.erase(cell);
            waiting_.erase(cell);
        }
    });
    set_factory(factory);
    set_model(Gtk::NoSelection::create(model_));
    add_css_class("sidebar-list");
    setAccessibleLabel(*this, "Tabs");

    // This class's own GType: only sidebar lists move the focus this way.
    GTK_WIDGET_GET_CLASS(gobj())->focus = [](GtkWidget* widget, GtkDirectionType direction) -> gboolean {
        auto* list = dynamic_cast<SidebarList*>(Glib::wrap(widget));
        return list && list->moveFocus(static_cast<Gtk::DirectionType>(direction));
    };
    // Before the list's own arrow keys, which look for a holder to focus: every
    // arrow is the list's, so none of them leaves the focus on a holder.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType state) {
            std::optional<Gtk::DirectionType> direction = arrowDirection(key, state);
            if (!direction || !focusedHolder()) return false;
            // At either end, or with nothing beside, the focus stays where it is.
            moveFocus(*direction);
            if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) window->set_focus_visible(true);
            return true;
        },
        false);
    add_controller(keys);
}

void SidebarList::setEntries(std::vector<SidebarEntry> entries) {
    if (entries != entries_) {
        entries_ = std::move(entries);
        // Before its first layout the list makes a row for each of its first
        // two hundred lines; it gets a screenful first and the rest once its
        // first frame is drawn.
        std::size_t lines = entries_.size();
        if (!get_mapped() && lines > firstLines) {
            lines = firstLines;
            if (!rest_.connected())
                rest_ = signal_map().connect([this] {
                    rest_.disconnect();
                    whenIdleAfterFrame(rest_, [this] { showLines(entries_.size()); });
                });
        }
        showLines(lines);
    }
    // Every cell in view shows what now stands at its place, as the store has it
    // now. The list keeps about two hundred cells bound however few are on
    // screen; binding those out of view as well made every Space switch measure
    // two hundred new titles before its first frame.
    auto bound = bound_;
    for (auto& [cell, line] : bound) {
        if (line->isGone) continue;
        if (isNearView(*cell) || holdsFocus(*cell)) {
            waiting_.erase(cell);
            bind_(*cell, line->entry);
        } else {
            waiting_.insert(cell);
        }
    }
    if (waiting_.empty() || waitingBind_.connected()) return;
    whenIdleAfterFrame(waitingBind_, [this] { bindWaiting(); });
    // A scroll before then would bring them into view as they are.
    if (Glib::RefPtr<Gtk::Adjustment> scroll = get_vadjustment())
        waitingScroll_ = scroll->signal_value_changed().connect([this] { bindWaiting(); });
}

bool SidebarList::isNearView(SidebarCell& cell) const {
    Gtk::Widget* holder = cell.get_parent();
    graphene_rect_t bounds;
    // Never laid out yet: nothing is known of where it stands.
    if (!holder || !get_mapped() ||
        !gtk_widget_compute_bounds(holder->gobj(), GTK_WIDGET(const_cast<GtkListView*>(gobj())), &bounds))
        return true;
    // The list gives the cells it keeps out of view no room at all.
    if (bounds.size.height <= 0 && bounds.size.width <= 0) return false;
    // A screen above and below: a scroll during the frame still finds its lines.
    double screen = std::max(get_height(), 1);
    return bounds.origin.y + bounds.size.height >= -screen && bounds.origin.y <= 2 * screen;
}

SidebarCell* SidebarList::fresh(SidebarCell* cell) const {
    if (!cell || !waiting_.erase(cell)) return cell;
    if (auto line = bound_.find(cell); line != bound_.end() && !line->second->isGone) bind_(*cell, line->second->entry);
    return cell;
}

void SidebarList::whenIdleAfterFrame(sigc::connection& connection, std::function<void()> then) {
    auto whenIdle = [&connection, then] {
        connection = Glib::signal_idle().connect(
            [then] {
                then();
                return false;
            },
            Glib::PRIORITY_LOW);
    };
    Glib::RefPtr<Gdk::FrameClock> clock = get_frame_clock();
    if (!clock) return whenIdle();
    connection = clock->signal_paint().connect([&connection, whenIdle] {
        // A copy: the disconnect lets go of this handler.
        auto next = whenIdle;
        connection.disconnect();
        next();
    });
}

void SidebarList::bindWaiting() {
    waitingBind_.disconnect();
    waitingScroll_.disconnect();
    for (SidebarCell* cell : std::set(waiting_)) fresh(cell);
}

SidebarList::~SidebarList() {
    rest_.disconnect();
    pendingFocus_.disconnect();
    pendingReveal_.disconnect();
    waitingBind_.disconnect();
    waitingScroll_.disconnect();
}

std::optional<std::size_t> SidebarList::lineOf(SidebarCell* cell) const {
    auto bound = bound_.find(cell);
    if (bound == bound_.end() || bound->second->isGone) return std::nullopt;
    auto found = std::find(entries_.begin(), entries_.end(), bound->second->entry);
    if (found == entries_.end()) return std::nullopt;
    return static_cast<std::size_t>(found - entries_.begin());
}

SidebarCell* SidebarList::boundCell(std::size_t line) const {
    if (line >= entries_.size()) return nullptr;
    for (const auto& [cell, each] : bound_)
        if (!each->isGone && each->entry == entries_[line]) return fresh(cell);
    return nullptr;
}

bool SidebarList::focusFrom(std::size_t line, int step, bool scrolled) {
    pendingFocus_.disconnect();
    for (std::size_t n = line; n < entries_.size() && n < model_->get_n_items(); n += step) {
        SidebarCell* cell = boundCell(n);
        if (!cell && !scrolled) {
            // Not made yet: the list makes it once scrolled there, by the next idle turn.
            activate_action("list.scroll-to-item", Glib::Variant<guint32>::create(static_cast<guint32>(n)));
            pendingFocus_ = Glib::signal_idle().connect([this, n, step] {
                focusFrom(n, step, true);
                return false;
            });
            return true;
        }
        scrolled = false;
        // A row takes the focus itself; a part gives it to its first control.
        if (cell && cell->child_focus(Gtk::DirectionType::TAB_FORWARD)) return true;
        if (step < 0 && n == 0) break;
    }
    return false;
}

bool SidebarList::enter(bool forward) {
    std::vector<std::size_t> lines;
    for (const auto& [cell, line] : bound_)
        if (auto index = lineOf(cell)) lines.push_back(*index);
    std::sort(lines.begin(), lines.end());
    if (!forward) std::reverse(lines.begin(), lines.end());
    for (std::size_t line : lines)
        if (SidebarCell* cell = boundCell(line);
            cell && cell->child_focus(forward ? Gtk::DirectionType::TAB_FORWARD : Gtk::DirectionType::TAB_BACKWARD))
            return true;
    return false;
}

Gtk::Widget* SidebarList::focusedHolder() const {
    // GTK keeps the chain of focus children after the focus has left for a row's
    // menu and the row has gone with its item, or the line was bound to another:
    // it counts only while the window's focus is really within.
    Gtk::Widget* holder = const_cast<SidebarList*>(this)->get_focus_child();
    auto* root = dynamic_cast<Gtk::Window*>(const_cast<SidebarList*>(this)->get_root());
    Gtk::Widget* focus = root ? root->get_focus() : nullptr;
    if (!holder || !focus || holder->get_parent() != this) return nullptr;
    return focus == holder || focus->is_ancestor(*holder) ? holder : nullptr;
}

bool SidebarList::moveFocus(Gtk::DirectionType direction) {
    Gtk::Widget* holder = focusedHolder();
    bool forward = direction == Gtk::DirectionType::TAB_FORWARD || direction == Gtk::DirectionType::DOWN ||
                   direction == Gtk::DirectionType::RIGHT;
    if (!holder) return enter(forward);
    auto* cell = dynamic_cast<SidebarCell*>(holder->get_first_child());
    bool vertical = direction == Gtk::DirectionType::UP || direction == Gtk::DirectionType::DOWN;
    bool tab = direction == Gtk::DirectionType::TAB_FORWARD || direction == Gtk::DirectionType::TAB_BACKWARD;
    // Within the line first: Tab through a row's buttons, arrows between the tiles of the Favorites
    // (the cell's own order by place; the holder would take the focus itself).
    if (tab && holder->child_focus(direction)) return true;
    if (!tab && cell && !cell->holdsRow() && cell->child_focus(direction)) return true;
    if (!vertical) return false;
    std::optional<std::size_t> line = cell ? lineOf(cell) : std::nullopt;
    if (!line) return enter(forward);
    if (!forward && *line == 0) return false;
    return focusFrom(forward ? *line + 1 : *line - 1, forward ? 1 : -1);
}

void SidebarList::showLines(std::size_t count) {
    count = std::min(count, entries_.size());
    std::size_t shown = model_->get_n_items();
    std::size_t kept = std::min(shown, count);
    for (std::size_t n = 0; n < kept; ++n) model_->get_item(n)->entry = entries_[n];
    if (count > shown) {
        std::vector<Glib::RefPtr<Line>> added;
        added.reserve(count - shown);
        for (std::size_t n = shown; n < count; ++n) added.push_back(Line::create(entries_[n]));
        model_->splice(shown, 0, added);
    } else if (count < shown) {
        for (std::size_t n = kept; n < shown; ++n) model_->get_item(n)->isGone = true;
        model_->splice(kept, shown - kept, {});
    }
}

void SidebarList::reveal(std::size_t line, std::function<Gtk::Widget*()> part, bool focus) {
    if (line >= model_->get_n_items()) return;
    activate_action("list.scroll-to-item", Glib::Variant<guint32>::create(static_cast<guint32>(line)));
    pendingReveal_.disconnect();
    whenIdleAfterFrame(pendingReveal_, [this, part = std::move(part), focus] {
        Gtk::Widget* widget = part();
        if (widget && focus) widget->grab_focus();
        Glib::RefPtr<Gtk::Adjustment> scroll = get_vadjustment();
        graphene_rect_t bounds;
        if (!widget || !scroll || !gtk_widget_compute_bounds(widget->gobj(), GTK_WIDGET(gobj()), &bounds)) return;
        const double top = bounds.origin.y, bottom = bounds.origin.y + bounds.size.height;
        if (top < 0)
            scroll->set_value(scroll->get_value() + top);
        else if (bottom > get_height())
            scroll->set_value(scroll->get_value() + std::min(top, bottom - get_height()));
    });
}

SidebarCell* SidebarList::cell(const UUID& id) const {
    for (const auto& [cell, line] : bound_)
        if (!line->isGone && !line->entry.part && line->entry.id == id) return fresh(cell);
    return nullptr;
}

}  // namespace korvalin
