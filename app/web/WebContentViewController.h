#pragma once

#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/gestureclick.h>
#include <sigc++/signal.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/UUID.h"
#include "common/IdleUpdate.h"
#include "model/SplitLayout.h"
#include "web/PageAreaValue.h"
#include "web/PaneDropView.h"
#include "web/PaneView.h"
#include "web/WebViewSource.h"

namespace korvalin {

class Browser;
class PageFinder;

// The page area of one window: shows the active Space's visible tab, or its
// visible split as panes with dividers at the stored fractions. It rebuilds
// the panes only when the layout's structure or the active Profile changes,
// and otherwise moves dividers, the focus outline and the keyboard focus.
class WebContentViewController {
public:
    WebContentViewController(Browser& browser, WebViewSource& cache);
    ~WebContentViewController();
    WebContentViewController(const WebContentViewController&) = delete;
    WebContentViewController& operator=(const WebContentViewController&) = delete;

    Gtk::Widget& view() { return view_; }
    // The finder of the focused tab's pane; null when it has none.
    PageFinder* focusedFinder() const;
    // Emitted after the panes were made anew (their finders with them).
    sigc::signal<void()> panesChanged;
    // Emitted when the area stops showing a focused tab (a Space without a
    // visible tab): the page that had the keys may be gone with it.
    sigc::signal<void()> showsNoTab;
    // Shows the store's current state at once instead of in the next
    // main-loop turn; later changes still come through the idle path.
    void updateNow();
    // The pane of every shown tab.
    const std::map<UUID, PaneView*>& panes() const { return panes_; }

    // Gives the keyboard focus to the focused tab's page; false when no page is shown.
    bool focusPage();

    // A press at a point of the view, as the click gesture reports it: a
    // press on another pane's page focuses that tab. The press goes on to
    // the page either way.
    void focusPane(double x, double y);
    // The pane under a point of the view, with its bounds; none on margins and dividers.
    std::optional<PaneDropView::Pane> pane(double x, double y) const;
    // The layer over the panes that takes tabs dragged from the sidebar.
    PaneDropView& dropView() { return dropView_; }

    static constexpr int inset = 4;
    // The style sheet of the panes and their find bars.
    static const char* styleSheet();

private:
    void update();
    void show(const std::optional<SplitLayout>& layout, const std::optional<UUID>& focused, const UUID& profileID);
    void rebuild(const std::optional<SplitLayout>& layout);
    void showReplacedView(const UUID& tabID);
    std::unique_ptr<Gtk::Widget> makeView(const SplitLayout& layout, const std::vector<int>& path);
    void applySizes(const SplitLayout& layout, Gtk::Widget& view);
    void resizeDivision(const std::vector<int>& path, const std::vector<double>& shares);

    Browser& browser_;
    WebViewSource& cache_;
    Gtk::Box view_;
    PaneDropView dropView_;
    std::unique_ptr<Gtk::Widget> root_;
    std::optional<SplitLayout> shownLayout_;
    std::optional<UUID> shownProfileID_;
    std::map<UUID, PaneView*> panes_;
    std::optional<UUID> shownFocusedTabID_;
    std::optional<PageAreaValue> shownValue_;
    Glib::RefPtr<Gtk::GestureClick> click_;
    Glib::RefPtr<Gtk::CssProvider> style_;
    IdleUpdate idle_;
    sigc::connection storeChanged_;
    sigc::connection viewReplaced_;
};

}  // namespace korvalin
