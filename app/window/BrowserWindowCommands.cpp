/*
 * Ties keys to named window actions, and those actions to the command bar, the focused page, its
 * finder or the store. The handlers look up their target when they run, not when they are
 * installed, so they follow the focus and do nothing when the tab or finder they need is absent.
 * installCommands() has to run before showCommandBarForNewTab(), which uses the command bar it
 * creates.
 */
#include <webkit/webkit.h>

#include "store/Browser.h"
#include "web/PageFinder.h"
#include "web/WebViewCache.h"
#include "window/BrowserWindowController.h"
#include "window/CommandBarHost.h"

namespace korvalin {

const std::vector<WindowAccelerator>& BrowserWindowController::accelerators() {
    // Names here carry the "win." prefix, while add_action takes them without it: "win.reload"
    // triggers "reload". A name changed on one side only leaves its keys dead. The action for
    // "win.toggle-sidebar" is added in build().
    static const std::vector<WindowAccelerator> table = {
        {"win.new-tab", {"<Control>t"}},
        {"win.show-command-bar", {"<Control>l"}},
        {"win.split-with-new-tab", {"<Control><Shift>equal", "<Control><Shift>plus"}},
        {"win.close-tab", {"<Control>w"}},
        {"win.go-back", {"<Control>bracketleft", "<Alt>Left"}},
        {"win.go-forward", {"<Control>bracketright", "<Alt>Right"}},
        {"win.reload", {"<Control>r", "F5"}},
        {"win.stop-loading", {"<Control>period"}},
        {"win.show-find-bar", {"<Control>f"}},
        {"win.find-next", {"<Control>g"}},
        {"win.find-previous", {"<Control><Shift>g"}},
        {"win.use-selection-for-find", {"<Control>e"}},
        {"win.toggle-sidebar", {"<Control>s"}},
        {"win.zoom-in", {"<Control>plus", "<Control>equal"}},
        {"win.zoom-out", {"<Control>minus"}},
        {"win.reset-zoom", {"<Control>0"}},
    };
    return table;
}

void BrowserWindowController::installCommands() {
    commandBar_ = std::make_unique<CommandBarHost>(overlay_, browser_, *cache_, favicons_);
    window_.add_action("new-tab", [this] { commandBar_->newTab(); });
    window_.add_action("show-command-bar", [this] { commandBar_->showCommandBar(); });
    window_.add_action("split-with-new-tab", [this] { commandBar_->splitWithNewTab(); });
    window_.add_action("close-tab", [this] {
        if (auto tab = browser_.focusedTab()) browser_.closeTab(tab->id);
    });

    // Page commands act on the focused tab's web view and do nothing without one.
    auto onPage = [this](void (*command)(WebKitWebView*)) {
        // Copies the function pointer, because the outer lambda's parameter is gone by the time
        // the action runs.
        return [this, command] {
            if (auto tab = browser_.focusedTab()) command(cache_->webView(*tab).get());
        };
    };
    window_.add_action("go-back", onPage(webkit_web_view_go_back));
    window_.add_action("go-forward", onPage(webkit_web_view_go_forward));
    window_.add_action("reload", onPage(webkit_web_view_reload));
    window_.add_action("stop-loading", onPage(webkit_web_view_stop_loading));

    // Same pattern for the find commands, with the finder looked up again at each activation and
    // skipped when null.
    auto onFinder = [this](void (*command)(PageFinder&)) {
        return [this, command] {
            if (PageFinder* finder = webContent_.focusedFinder()) command(*finder);
        };
    };
    window_.add_action("show-find-bar", onFinder([](PageFinder& finder) { finder.show(); }));
    // The flag is the direction: false searches forward, true backward.
    window_.add_action("find-next", onFinder([](PageFinder& finder) { finder.find(false); }));
    window_.add_action("find-previous", onFinder([](PageFinder& finder) { finder.find(true); }));
    window_.add_action("use-selection-for-find", onFinder([](PageFinder& finder) { finder.useSelection(); }));

    // Zoom is stored per site; the cache applies it to every view of that site.
    auto onZoom = [this](void (Browser::*command)(const UUID&)) {
        return [this, command] {
            if (auto tab = browser_.focusedTab()) {
                (browser_.*command)(tab->id);
                // Comes after the store command, so the views receive the new level and not the
                // previous one.
                cache_->applyPageZoom();
            }
        };
    };
    window_.add_action("zoom-in", onZoom(&Browser::zoomIn));
    window_.add_action("zoom-out", onZoom(&Browser::zoomOut));
    window_.add_action("reset-zoom", onZoom(&Browser::resetZoom));
}

// Takes the same path as the "new-tab" action.
void BrowserWindowController::showCommandBarForNewTab() { commandBar_->newTab(); }

}  // namespace korvalin
