/*
 * Keeps a tree of pane widgets in step with the store's visible layout. Store changes only request
 * an idle update, which compares a snapshot of the page area with the last one shown and then
 * rebuilds the tree, resizes it or leaves it alone. Clicks, drops and dragged dividers go the
 * other way: they call the store, and their effect on the panes comes back through the same
 * update. The root_ tree owns the widgets, while panes_ maps tab IDs to plain pointers into it, so
 * the two have to be replaced together.
 */
#include "web/WebContentViewController.h"

#include "store/Browser.h"
#include "web/PaneSplitView.h"
#include "web/PaneTreeChange.h"

namespace korvalin {

namespace {

constexpr const char* paneStyle =
    ".korvalin-pane-page { border-radius: 10px; }\n"
    ".korvalin-pane-page.outlined { border: 2px solid @accent_bg_color; }\n"
    // The page is a Tab stop of its own: it shows that it holds the keys, as the sidebar's stops do.
    ".korvalin-pane-page:focus-visible { outline: 2px solid alpha(@accent_color, 0.7); outline-offset: -2px; }\n"
    ".korvalin-pane-page.fullscreen { border-radius: 0; border-width: 0; }\n"
    ".korvalin-find-bar-row { padding: 8px 12px; border-radius: 10px; background: @window_bg_color;"
    " border: 1px solid @borders; box-shadow: 0 2px 8px rgba(0, 0, 0, 0.2); }\n"
    ".korvalin-pane-drop-preview { background-color: alpha(@accent_bg_color, 0.2);"
    " border: 2px solid @accent_bg_color; border-radius: 10px; }\n";

}  // namespace

const char* WebContentViewController::styleSheet() {
    return paneStyle;
}

WebContentViewController::WebContentViewController(Browser& browser, WebViewSource& cache)
    : browser_(browser), cache_(cache), view_(Gtk::Orientation::VERTICAL), idle_([this] { update(); }) {
    view_.set_hexpand(true);
    view_.set_vexpand(true);
    style_ = Gtk::CssProvider::create();
    style_->load_from_data(paneStyle);
    // The provider applies to the whole display and not just this view, so the destructor has to
    // take it off again.
    if (auto display = Gdk::Display::get_default())
        Gtk::StyleContext::add_provider_for_display(display, style_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    // Watches presses before the panes do and lets them through unchanged.
    click_ = Gtk::GestureClick::create();
    click_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    click_->signal_pressed().connect([this](int, double x, double y) { focusPane(x, y); });
    view_.add_controller(click_);

    // The drop layer knows nothing of tabs or the store; these three callbacks find the pane under
    // the pointer, ask whether a split is allowed and carry it out.
    dropView_.target = [this](double x, double y) { return pane(x, y); };
    dropView_.canDrop = [this](const UUID& dragged, const UUID& beside) {
        return browser_.canSplitTab(dragged, beside);
    };
    dropView_.drop = [this](const UUID& dragged, SplitEdge edge, const UUID& of) {
        browser_.splitTab(dragged, edge, of);
    };

    // The changed field is not looked at: update() compares the whole snapshot, so an unrelated
    // change ends there.
    storeChanged_ = browser_.changed.connect([this](BrowserField) { idle_.request(); });
    viewReplaced_ = cache_.viewReplaced.connect([this](const UUID& tabID) { showReplacedView(tabID); });
    // The first value comes shortly after, like every later one, unless the
    // window asks for it at once before it is shown.
    idle_.request();
}

void WebContentViewController::updateNow() {
    // Without this the waiting idle call would run a second update for the same state.
    idle_.cancel();
    update();
}

WebContentViewController::~WebContentViewController() {
    // These handlers and the idle call capture `this`, so they are stopped before the widgets are
    // taken apart.
    storeChanged_.disconnect();
    viewReplaced_.disconnect();
    idle_.cancel();
    if (auto display = Gdk::Display::get_default()) Gtk::StyleContext::remove_provider_for_display(display, style_);
    panes_.clear();
    dropView_.unset_child();
    if (dropView_.get_parent()) view_.remove(dropView_);
}

void WebContentViewController::update() {
    PageAreaValue value = PageAreaValue::of(browser_);
    if (value == shownValue_) return;
    cache_.discardAll(value.loaded);
    cache_.keepRunning(value.favorites);
    show(value.layout, value.focused, value.profileID);
    // Stored only after show(), which still compares against the earlier layout, profile and
    // focus.
    shownValue_ = std::move(value);
}

void WebContentViewController::show(const std::optional<SplitLayout>& layout, const std::optional<UUID>& focused,
                                    const UUID& profileID) {
    // Read before the switch, because rebuild() clears shownFocusedTabID_; read afterwards,
    // closing the last tab would never emit showsNoTab.
    const bool showedTab = shownFocusedTabID_.has_value();
    switch (paneTreeChange(shownLayout_, shownProfileID_, layout, profileID)) {
        case PaneTreeChange::rebuild:
            shownProfileID_ = profileID;
            rebuild(layout);
            break;
        case PaneTreeChange::resize:
            // The widgets and their web views stay in place and only the fractions change.
            // `*layout` relies on paneTreeChange() reporting a resize only when there is a layout.
            shownLayout_ = layout;
            if (root_) applySizes(*layout, *root_);
            break;
        case PaneTreeChange::none:
            break;
    }
    // A lone pane is never outlined.
    for (auto& [tabID, pane] : panes_) pane->setOutlined(panes_.size() >= 2 && tabID == focused);
    if (!focused) {
        shownFocusedTabID_.reset();
        if (showedTab) showsNoTab.emit();
        return;
    }
    // Focus is taken only when the focused tab changes, so another store change does not pull the
    // keys away from, say, a text field elsewhere in the window.
    if (focused == shownFocusedTabID_) return;
    shownFocusedTabID_ = focused;
    auto pane = panes_.find(*focused);
    // A web view outside a window cannot take the focus. The tab still counts as shown, so later
    // updates do not try again; focusPage() can.
    if (pane != panes_.end() && gtk_widget_get_root(pane->second->webView()))
        gtk_widget_grab_focus(pane->second->webView());
}

// The store's snapshot is unchanged when only the web view is replaced, so update() would return
// early; this goes to rebuild() directly.
void WebContentViewController::showReplacedView(const UUID& tabID) {
    if (!panes_.count(tabID)) return;
    // The panes are made anew around the new view, and the focused one takes the keys again.
    std::optional<UUID> focused = shownFocusedTabID_;
    // Clears shownFocusedTabID_, so the ID saved above differs from it and show() goes on to its
    // focus step.
    rebuild(shownLayout_);
    if (shownProfileID_) show(shownLayout_, focused, *shownProfileID_);
}

// Returns false when no tab is shown, its pane is missing or its view is not in a window, so the
// caller can tell that the focus did not move.
bool WebContentViewController::focusPage() {
    if (!shownFocusedTabID_) return false;
    auto pane = panes_.find(*shownFocusedTabID_);
    if (pane == panes_.end() || !gtk_widget_get_root(pane->second->webView())) return false;
    return gtk_widget_grab_focus(pane->second->webView());
}

void WebContentViewController::rebuild(const std::optional<SplitLayout>& layout) {
    // The old panes give up their web views before the new ones take them.
    panes_.clear();
    dropView_.hidePreview();
    dropView_.unset_child();
    // Without a layout the area is empty, not even the drop layer is left.
    if (dropView_.get_parent()) view_.remove(dropView_);
    root_.reset();
    // showReplacedView() passes shownLayout_ itself as `layout`, so clearing that member earlier
    // in this method would empty the argument too.
    shownLayout_ = layout;
    shownFocusedTabID_.reset();
    if (layout) {
        root_ = makeView(*layout, {});
        root_->set_margin(inset);
        dropView_.set_child(*root_);
        view_.append(dropView_);
        applySizes(*layout, *root_);
    }
    // Sent last, when the new tree is in place, and also when the area has become empty.
    panesChanged.emit();
}

// Builds the widgets for one layout node and, through recursion, for those below it. `path` holds
// the child indexes from the root: in [A, [B, C]] the inner division has path {1} and C has {1,
// 1}. The path is how a dragged divider later names its division to the store.
std::unique_ptr<Gtk::Widget> WebContentViewController::makeView(const SplitLayout& layout,
                                                                const std::vector<int>& path) {
    if (const UUID* tabID = layout.tabID()) {
        auto tab = browser_.tab(*tabID);
        if (!tab) {
            // A leaf whose tab the store does not know stays an empty region.
            auto empty = std::make_unique<Gtk::Box>();
            empty->set_hexpand(true);
            empty->set_vexpand(true);
            return empty;
        }
        GObjectRef<GtkWidget> webView = cache_.webView(*tab);
        auto pane = std::make_unique<PaneView>(webView.get(), inset);
        // Only a borrowed pointer: the pane itself is returned and ends up owned by the tree.
        panes_[*tabID] = pane.get();
        return pane;
    }
    // A node that is not a leaf is a division, so the pointer is used unchecked.
    const SplitLayout::Division& division = *layout.divisionNode();
    auto split = std::make_unique<PaneSplitView>(division.axis);
    for (std::size_t i = 0; i < division.children.size(); ++i) {
        std::vector<int> childPath = path;
        childPath.push_back(static_cast<int>(i));
        split->append(makeView(division.children[i], childPath));
    }
    // Captures its own copy of the path, which stays right because a changed tree shape is built
    // anew with new callbacks.
    split->didResize = [this, path](const std::vector<double>& shares) { resizeDivision(path, shares); };
    return split;
}

void WebContentViewController::applySizes(const SplitLayout& layout, Gtk::Widget& view) {
    const SplitLayout::Division* division = layout.divisionNode();
    // For a leaf both are null, which is where the recursion ends.
    auto* split = dynamic_cast<PaneSplitView*>(&view);
    // A tree that does not match the layout is left unsized.
    if (!division || !split || split->childCount() != division->children.size()) return;
    split->setSizes(division->sizes);
    for (std::size_t i = 0; i < division->children.size(); ++i) applySizes(division->children[i], split->child(i));
}

void WebContentViewController::resizeDivision(const std::vector<int>& path, const std::vector<double>& shares) {
    // The visible item is looked up at the time of the drag, and its ID goes along with the path.
    auto item = browser_.visibleItem();
    // The store refuses a wrong path or count itself; an accepted change comes back as new fractions.
    if (item && item->asSplit()) browser_.resizeDivision(path, item->id(), shares);
}

void WebContentViewController::focusPane(double x, double y) {
    // A lone pane has no other to take the focus from.
    if (panes_.size() < 2) return;
    // Picks the deepest widget under the press; on a divider no pane claims it, and the loop ends
    // without a change.
    Gtk::Widget* picked = view_.pick(x, y);
    if (!picked) return;
    for (auto& [tabID, pane] : panes_) {
        if (!pane->shows(*picked)) continue;
        auto focused = browser_.focusedTab();
        // Pressing in the pane that already has the focus leaves the store alone.
        if (!focused || focused->id != tabID) browser_.showTab(tabID);
        return;
    }
}

// Takes a point in the drop layer's coordinates and returns the pane there with its frame in the
// same coordinates. A pane at (300, 0) of 200 by 400 is found for (350, 20); a point in the gap
// between panes gives nothing.
std::optional<PaneDropView::Pane> WebContentViewController::pane(double x, double y) const {
    for (const auto& [tabID, pane] : panes_) {
        graphene_rect_t bounds;
        auto* layer = const_cast<GtkWidget*>(dropView_.Gtk::Widget::gobj());
        // Fails when the two widgets have no common ancestor, and such a pane is passed over.
        if (!gtk_widget_compute_bounds(pane->Gtk::Widget::gobj(), layer, &bounds)) continue;
        PaneRect frame{bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
        if (frame.contains(x, y)) return PaneDropView::Pane{tabID, frame};
    }
    return std::nullopt;
}

PageFinder* WebContentViewController::focusedFinder() const {
    // Asks the store rather than shownFocusedTabID_, so while an update is still waiting a newly
    // focused tab may have no pane yet; the result is then null.
    auto focused = browser_.focusedTab();
    if (!focused) return nullptr;
    auto pane = panes_.find(focused->id);
    return pane == panes_.end() ? nullptr : &pane->second->finder();
}

}  // namespace korvalin
