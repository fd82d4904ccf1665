/*
 * Hosts one web view inside a margin and lays the find bar over its top-right corner. The web view
 * can move to a newer pane while this one still exists, so the destructor, picking, measuring and
 * allocation first ask hostsWebView(). When the finder announces a change, showFindBar adds or
 * removes the bar as a child, and the bar's parent is the record of whether it shows. Outline and
 * fullscreen states meet in updateStyle, which puts them on the web view as CSS classes.
 */
#include "web/PaneView.h"

#include <webkit/webkit.h>

#include <algorithm>

#include "web/PageAccessibleName.h"
#include "web/PageTabStops.h"
#include "web/WebKitFindEngine.h"

namespace korvalin {

namespace {

// A finder for a stand-in without a page: it never counts or selects.
class NoPage : public FindEngine {
public:
    bool hasPage() const override { return false; }
    // The callbacks here are dropped without being called, so a caller must not wait for an
    // answer.
    void countMatches(const std::string&, std::function<void(std::optional<long>)>) override {}
    void find(const std::string&, bool, std::function<void(bool)>) override {}
    void clear() override {}
    void selectedText(std::function<void(std::optional<std::string>)>) override {}
    void focusPage() override {}
};

std::unique_ptr<FindEngine> findEngine(GtkWidget* webView) {
    if (WEBKIT_IS_WEB_VIEW(webView)) return std::make_unique<WebKitFindEngine>(WEBKIT_WEB_VIEW(webView));
    return std::make_unique<NoPage>();
}

}  // namespace

PaneView::PaneView(GtkWidget* webView, int inset)
    : webView_(GObjectRef<GtkWidget>::retain(webView)),
      inset_(inset),
      finder_(std::make_unique<PageFinder>(findEngine(webView))) {
    set_hexpand(true);
    set_vexpand(true);
    findBar_ = std::make_unique<FindBar>(*finder_);
    // webView_ already holds a reference here, so leaving the old parent cannot destroy the web
    // view.
    if (gtk_widget_get_parent(webView_.get())) gtk_widget_unparent(webView_.get());
    gtk_widget_set_parent(webView_.get(), gobj());
    gtk_widget_add_css_class(webView_.get(), "korvalin-pane-page");
    if (WEBKIT_IS_WEB_VIEW(webView_.get())) {
        makePageOneTabStop(WEBKIT_WEB_VIEW(webView_.get()));
        nameAfterItsPage(WEBKIT_WEB_VIEW(webView_.get()));
        GtkWidget* view = webView_.get();
        handlers_.emplace_back(view, g_signal_connect(view, "notify::uri", G_CALLBACK(uriChanged), this));
        handlers_.emplace_back(view, g_signal_connect(view, "enter-fullscreen", G_CALLBACK(enteredFullscreen), this));
        handlers_.emplace_back(view, g_signal_connect(view, "leave-fullscreen", G_CALLBACK(leftFullscreen), this));
    }
    finderChanged_ = finder_->changed.connect([this] { showFindBar(finder_->isShown()); });
    // The classes sit on the web view and come along from its last pane; this sets them to the new
    // pane's state.
    updateStyle();
}

PaneView::~PaneView() {
    finderChanged_.disconnect();
    handlers_.clear();  // before the view leaves the pane
    // Unparenting without this check would pull the web view out of the newer pane that took it.
    if (hostsWebView()) gtk_widget_unparent(webView_.get());
    if (findBar_->get_parent() == this) findBar_->unparent();
}

void PaneView::setOutlined(bool outlined) {
    isOutlined_ = outlined;
    updateStyle();
}

void PaneView::updateStyle() {
    // A page in element fullscreen gets square corners and no outline.
    if (isOutlined_ && !isFullscreen_) {
        gtk_widget_add_css_class(webView_.get(), "outlined");
    } else {
        gtk_widget_remove_css_class(webView_.get(), "outlined");
    }
    if (isFullscreen_) {
        gtk_widget_add_css_class(webView_.get(), "fullscreen");
    } else {
        gtk_widget_remove_css_class(webView_.get(), "fullscreen");
    }
}

bool PaneView::shows(const Gtk::Widget& picked) const {
    GtkWidget* widget = const_cast<GtkWidget*>(picked.gobj());
    // A widget doesn't count as its own ancestor, so the root itself needs the separate
    // comparison.
    auto within = [widget](GtkWidget* root) { return widget == root || gtk_widget_is_ancestor(widget, root); };
    return (hostsWebView() && within(webView_.get())) ||
           (findBar_->get_parent() == this && within(const_cast<GtkWidget*>(GTK_WIDGET(findBar_->gobj()))));
}

void PaneView::showFindBar(bool shown) {
    // A repeated call with the same value does nothing, so the bar is not parented twice.
    bool isShowing = findBar_->get_parent() == this;
    if (shown && !isShowing) findBar_->set_parent(*this);
    if (!shown && isShowing) findBar_->unparent();
}

void PaneView::uriChanged(GObject*, GParamSpec*, gpointer self) {
    // A shown find bar counts its query again on the new page.
    auto* pane = static_cast<PaneView*>(self);
    if (pane->finder_->isShown()) pane->finder_->findFromTop();
}

gboolean PaneView::enteredFullscreen(GtkWidget*, gpointer self) {
    static_cast<PaneView*>(self)->setFullscreen(true);
    // FALSE lets the engine go on with its own fullscreen handling; TRUE would stop it.
    return FALSE;
}

gboolean PaneView::leftFullscreen(GtkWidget*, gpointer self) {
    static_cast<PaneView*>(self)->setFullscreen(false);
    return FALSE;
}

void PaneView::setFullscreen(bool fullscreen) {
    isFullscreen_ = fullscreen;
    updateStyle();
}

void PaneView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                             int& naturalBaseline) const {
    // With an inset of 4, a page whose minimum is 100 asks for 108. The find bar isn't counted, so
    // showing it doesn't raise the pane's minimum.
    minimum = natural = 2 * inset_;
    minimumBaseline = naturalBaseline = -1;
    if (!hostsWebView()) return;
    int pageMinimum = 0, pageNatural = 0;
    gtk_widget_measure(webView_.get(), static_cast<GtkOrientation>(orientation), -1, &pageMinimum, &pageNatural, nullptr,
                       nullptr);
    minimum += pageMinimum;
    natural += pageNatural;
}

void PaneView::size_allocate_vfunc(int width, int height, int) {
    // A web view that a newer pane has taken over is left alone.
    if (hostsWebView()) {
        // A pane narrower than both margins gives the page 0, not a negative size: width 6 with
        // inset 4 gives max(0, -2).
        GtkAllocation page{inset_, inset_, std::max(0, width - 2 * inset_), std::max(0, height - 2 * inset_)};
        gtk_widget_size_allocate(webView_.get(), &page, -1);
    }
    if (findBar_->get_parent() != this) return;
    // As wide as it likes where the pane has room, else as the pane (its
    // buttons then go below its field), never past the pane's leading edge.
    int ignored = 0, barMinimum = 0, barNatural = 0, barHeight = 0;
    findBar_->measure(Gtk::Orientation::HORIZONTAL, -1, barMinimum, barNatural, ignored, ignored);
    // With inset 4 and a bar of minimum 150 and natural 300, width 400 gives 300 at x 96, and
    // width 200 gives 192 at x 4. At width 120 the bar keeps 150 at x 4 and runs past the right
    // edge.
    const int barWidth = std::max(barMinimum, std::min(barNatural, width - 2 * inset_));
    findBar_->measure(Gtk::Orientation::VERTICAL, barWidth, ignored, barHeight, ignored, ignored);
    findBar_->size_allocate(Gtk::Allocation(std::max(inset_, width - inset_ - barWidth), inset_, barWidth, barHeight),
                            -1);
}

}  // namespace korvalin
