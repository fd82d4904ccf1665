#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/UUID.h"
#include "model/Tab.h"
#include "window/CommandBarContext.h"
#include "window/CommandBarView.h"

namespace korvalin {

class Browser;
class FaviconLoader;
class WebViewCache;

// Shows the Command Bar of one browser window over the whole window (a layer
// of the window's overlay), at most one at a time, and carries out its pick.
// The bar is taken away after a pick or a dismissal. Main thread only.
class CommandBarHost {
public:
    CommandBarHost(Gtk::Overlay& overlay, Browser& browser, WebViewCache& cache,
                   std::shared_ptr<FaviconLoader> favicons);
    CommandBarHost(Gtk::Overlay& overlay, Browser& browser, CommandBarContext::LoadInTab loadInTab,
                   std::shared_ptr<FaviconLoader> favicons);
    ~CommandBarHost();
    CommandBarHost(const CommandBarHost&) = delete;
    CommandBarHost& operator=(const CommandBarHost&) = delete;

    // The bar for the focused tab, starting with its address; a choice opens in
    // that tab. Without a focused tab, as newTab.
    void showCommandBar();
    // An empty bar whose choice opens in a new tab.
    void newTab();
    // An empty bar whose choice opens to the right of the focused tab's pane;
    // nothing without a focused tab.
    void splitWithNewTab();

    // Replaces any shown bar with a new one for that tab or beside that pane.
    void present(const std::optional<Tab>& forTab, const std::optional<UUID>& besidePane);
    void dismiss();

    // The shown bar, if any.
    CommandBarView* commandBar() const { return commandBar_.get(); }
    // Adds a layer to the window's overlay below a shown bar, so the bar stays on top.
    void addBelowCommandBar(Gtk::Widget& layer);
    // Called once a bar went, picked or dismissed: gives the keyboard focus a
    // place again, as the field that had it is gone.
    std::function<void()> didClose;

private:
    void remove();

    Gtk::Overlay& overlay_;
    Browser& browser_;
    CommandBarContext::LoadInTab loadInTab_;
    // The application's one loader, so favicons are fetched and decoded once.
    std::shared_ptr<FaviconLoader> favicons_;
    std::unique_ptr<CommandBarView> commandBar_;
    // Bars taken away from inside their own event handlers; freed on the next idle turn.
    std::vector<std::unique_ptr<CommandBarView>> removed_;
    sigc::connection freeRemoved_;
};

}  // namespace korvalin
