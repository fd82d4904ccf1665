/*
 * Answers what the extension engine asks about one browser tab and carries out what extensions
 * want done with it. Answers about the page come from the web view while there is one; pinning,
 * focus and the fallback address come from the browser's store, reached through the shared
 * ExtensionTabs. Changes travel the other way: setView connects property signals whose handlers
 * call ExtensionTabs::didChange. Those handlers hold the tab weakly, so a shared_ptr must own it
 * before setView gets a view.
 */
#include "extensions/ExtensionTab.h"

#include "extensions/ExtensionTabs.h"
#include "extensions/ExtensionWindow.h"
#include "store/Browser.h"

namespace korvalin {

ExtensionTab::ExtensionTab(const UUID& tabID, const UUID& profileID, ExtensionTabs& tabs)
    : tabID_(tabID), profileID_(profileID), tabs_(tabs) {}

void ExtensionTab::setView(WebKitWebView* view) {
    // The old view's handlers are disconnected before its reference, perhaps the last one, is
    // given up. A null view leaves the tab unloaded and unobserved.
    observations_.clear();
    webView_ = view ? GObjectRef<WebKitWebView>::retain(view) : GObjectRef<WebKitWebView>();
    if (view) observe();
}

void ExtensionTab::stopObserving() {
    observations_.clear();
}

void ExtensionTab::observe() {
    // Each handler owns one of these, freed by the destroy callback when the connection ends. A
    // strong pointer here would let the tab's own connections keep the tab alive.
    struct Observation {
        std::weak_ptr<ExtensionTab> tab;
        unsigned change;
    };
    // Address, title and loading state, in that order; each reports its own change.
    const std::pair<const char*, unsigned> properties[] = {
        {"notify::uri", engine::TabChange::url},
        {"notify::title", engine::TabChange::title},
        {"notify::is-loading", engine::TabChange::loading},
    };
    for (const auto& [signal, change] : properties) {
        observations_.emplace_back(
            webView_.get(),
            g_signal_connect_data(
                webView_.get(), signal, G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                    auto observation = static_cast<Observation*>(data);
                    if (auto tab = observation->tab.lock()) tab->tabs_.didChange(observation->change, tab);
                }),
                new Observation{weak_from_this(), change},
                [](gpointer data, GClosure*) { delete static_cast<Observation*>(data); }, GConnectFlags(0)));
    }
}

std::optional<std::string> ExtensionTab::text(const char* property) const {
    if (!webView_) return std::nullopt;
    gchar* value = nullptr;
    g_object_get(webView_.get(), property, &value, nullptr);
    std::optional<std::string> result;
    // An empty property counts as no answer, which lets url() fall back to the store. g_object_get
    // hands out a copy of the string, so it is freed below.
    if (value && *value) result = value;
    g_free(value);
    return result;
}

bool ExtensionTab::isLoading() const {
    if (!webView_) return false;
    gboolean loading = FALSE;
    g_object_get(webView_.get(), "is-loading", &loading, nullptr);
    return loading;
}

std::shared_ptr<engine::Window> ExtensionTab::window(const engine::Context&) const {
    return tabs_.window();
}

WebKitWebView* ExtensionTab::webView(const engine::Context&) const {
    return webView_.get();
}

// Without a view, or before its first commit, the address and title the store keeps.
std::optional<std::string> ExtensionTab::url(const engine::Context&) const {
    if (auto shown = text("uri")) return shown;
    std::optional<korvalin::Tab> tab = tabs_.browser().tab(tabID_);
    return tab ? std::optional(tab->url.absoluteString()) : std::nullopt;
}

std::optional<std::string> ExtensionTab::title(const engine::Context&) const {
    if (webView_) return text("title");
    std::optional<korvalin::Tab> tab = tabs_.browser().tab(tabID_);
    return tab && !tab->pageTitle.empty() ? std::optional(tab->pageTitle) : std::nullopt;
}

// A tab without a view is not loading, so it counts as complete.
bool ExtensionTab::isLoadingComplete(const engine::Context&) const {
    return !isLoading();
}

bool ExtensionTab::isSelected(const engine::Context&) const {
    return tabs_.isFocused(*this);
}

bool ExtensionTab::isDiscarded(const engine::Context&) const {
    return !webView_;
}

bool ExtensionTab::isPinned(const engine::Context&) const {
    return pinned();
}

// Searches the pinned items of every Space, not just the active one. Favorites are kept elsewhere
// in the state and do not count as pinned.
bool ExtensionTab::pinned() const {
    for (const Space& space : tabs_.browser().state().spaces)
        for (const SidebarItem& item : space.pinnedItems)
            for (const korvalin::Tab& member : item.tabs())
                if (member.id == tabID_) return true;
    return false;
}

bool ExtensionTab::isMuted(const engine::Context&) const {
    return webView_ && webkit_web_view_get_is_muted(webView_.get());
}

bool ExtensionTab::isAudible(const engine::Context&) const {
    return webView_ && webkit_web_view_is_playing_audio(webView_.get());
}

bool ExtensionTab::activate() {
    Browser& browser = tabs_.browser();
    browser.showTab(tabID_);
    // The answer is read back from the store, so it tells whether the tab really has the focus.
    std::optional<korvalin::Tab> focused = browser.focusedTab();
    return focused && focused->id == tabID_;
}

// Only the active Space's own tabs move between its sections.
bool ExtensionTab::setPinned(bool wanted) {
    if (pinned() == wanted) return true;
    Browser& browser = tabs_.browser();
    if (wanted) {
        browser.pinTab(tabID_);
    } else {
        browser.unpinTab(tabID_);
    }
    // A tab the store would not move still has its old section here, which makes the answer false.
    return pinned() == wanted;
}

// The engine mutes a view, not a tab: an unloaded tab has nothing to mute.
bool ExtensionTab::setMuted(bool muted) {
    if (!webView_) return false;
    webkit_web_view_set_is_muted(webView_.get(), muted);
    return true;
}

}  // namespace korvalin
