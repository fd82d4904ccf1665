/*
 * Forwards page events to one Browser: each override makes a single call of the same name with its
 * arguments unchanged, so nothing is filtered, queued or stored on the way.
 */
#pragma once

#include "store/Browser.h"
#include "web/StorePageEvents.h"

namespace korvalin {

// Hands what a window's pages report straight to the window's store.
class BrowserPageEvents : public StorePageEvents {
public:
    explicit BrowserPageEvents(Browser& browser) : browser_(browser) {}

    void tabDidNavigate(const UUID& tabID, const URL& url) override { browser_.tabDidNavigate(tabID, url); }
    void tabDidCommitNavigation(const UUID& tabID, const URL& url) override {
        browser_.tabDidCommitNavigation(tabID, url);
    }
    void tabTitleDidChange(const UUID& tabID, const std::string& title) override {
        browser_.tabTitleDidChange(tabID, title);
    }
    void tabLoadingDidChange(const UUID& tabID, std::optional<double> progress) override {
        browser_.tabLoadingDidChange(tabID, progress);
    }
    void tabDidFinishLoading(const UUID& tabID, const std::optional<URL>& declaredFaviconURL) override {
        browser_.tabDidFinishLoading(tabID, declaredFaviconURL);
    }
    void tabMediaDidChange(const UUID& tabID, bool isPlaying) override { browser_.tabMediaDidChange(tabID, isPlaying); }
    // Unlike the other overrides, this one answers a question. The zoom is read from the store at
    // each call, so no copy here can go stale.
    double pageZoom(const UUID& ofTab) const override { return browser_.pageZoom(ofTab); }

private:
    // Not owned: the Browser must outlive this object.
    Browser& browser_;
};

}  // namespace korvalin
