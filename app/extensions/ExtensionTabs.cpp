// What the controllers are told of the main window and of each tab's web
// view, and which tab they see as active.
#include "extensions/ExtensionTabs.h"

#include <algorithm>
#include <set>

#include "extensions/ExtensionTab.h"
#include "extensions/ExtensionWindow.h"
#include "extensions/WebExtensions.h"
#include "store/Browser.h"

namespace korvalin {

ExtensionTabs::ExtensionTabs(ExtensionHub& manager) : manager_(manager) {
    followStore();
    observeFocusedTab();
}

Browser& ExtensionTabs::browser() const {
    return manager_.browser();
}

ExtensionTabs::~ExtensionTabs() {
    focusedTabObservation_.disconnect();
}

void ExtensionTabs::didOpenWindow(GtkWindow* window) {
    window_ = std::make_shared<ExtensionWindow>(window, *this);
    for (const auto& [profile, controller] : manager_.controllers()) controller->didOpenWindow(window_);
    // The window may outlive the manager: the handler holds it weakly and is never disconnected.
    g_signal_connect_data(
        window, "notify::is-active", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
            auto* owner = static_cast<Lifetime::Guarded<ExtensionTabs>*>(data)->get();
            if (!owner) return;
            ExtensionTabs& tabs = *owner;
            if (!tabs.window_) return;
            std::shared_ptr<engine::Window> focused;
            if (tabs.window_->isFocused()) focused = tabs.window_;
            for (const auto& [profile, controller] : tabs.manager_.controllers()) controller->didFocusWindow(focused);
        }),
        new Lifetime::Guarded<ExtensionTabs>(this, manager_.observer()),
        [](gpointer data, GClosure*) { delete static_cast<Lifetime::Guarded<ExtensionTabs>*>(data); },
        GConnectFlags(0));
}

void ExtensionTabs::didOpen(WebKitWebView* view, const UUID& tabID, const UUID& profileID) {
    auto found = std::find_if(tabs_.begin(), tabs_.end(),
                              [&](const auto& tab) { return tab->tabID() == tabID && tab->profileID() == profileID; });
    std::shared_ptr<ExtensionTab> tab;
    if (found != tabs_.end()) {
        tab = *found;
    } else {
        // A view of a tab the store does not list (yet): a tab until the store's next change says otherwise.
        tab = std::make_shared<ExtensionTab>(tabID, profileID, *this);
        tabs_.push_back(tab);
        open(tab);
    }
    tab->setView(view);
    // The engine follows the new view from its first load on.
    if (engine::Controller* controller = manager_.controllerOf(profileID)) controller->didChangeTabView(tab);
    if (std::optional<Tab> focused = manager_.browser().focusedTab(); focused && focused->id == tabID) activate(tab);
    manager_.actionsChanged().emit();
}

void ExtensionTabs::didClose(WebKitWebView* view) {
    auto found = std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& tab) { return tab->view() == view; });
    if (found == tabs_.end()) return;
    // The tab stays, unloaded, while the store keeps it.
    std::shared_ptr<ExtensionTab> tab = *found;
    tab->setView(nullptr);
    if (engine::Controller* controller = manager_.controllerOf(tab->profileID()))
        controller->didChangeTabProperties(engine::TabChange::loading, tab);
    manager_.actionsChanged().emit();
}

void ExtensionTabs::followStore() {
    std::map<UUID, std::shared_ptr<ExtensionTab>> before;
    for (const auto& tab : tabs_) before[tab->tabID()] = tab;
    std::vector<std::shared_ptr<ExtensionTab>> now;
    std::vector<std::shared_ptr<ExtensionTab>> opened;
    std::set<UUID> seen;
    auto visit = [&](const Tab& tab, const UUID& profileID) {
        if (!seen.insert(tab.id).second) return;
        if (auto found = before.find(tab.id); found != before.end() && found->second->profileID() == profileID) {
            now.push_back(found->second);
            before.erase(found);
            return;
        }
        // New, or moved to another Profile: the old adapter closes, the tab opens anew there.
        auto made = std::make_shared<ExtensionTab>(tab.id, profileID, *this);
        now.push_back(made);
        opened.push_back(made);
    };
    const BrowserState& state = manager_.browser().state();
    for (const auto& [profileID, favorites] : state.favorites)
        for (const Tab& tab : favorites) visit(tab, profileID);
    for (const Space& space : state.spaces) space.forEachTab([&](const Tab& tab) { visit(tab, space.profileID); });
    tabs_ = std::move(now);
    for (const auto& [id, tab] : before) close(tab);
    for (const auto& tab : opened) open(tab);
}

void ExtensionTabs::open(const std::shared_ptr<ExtensionTab>& tab) {
    if (engine::Controller* controller = manager_.controllerOf(tab->profileID())) controller->didOpenTab(tab);
}

void ExtensionTabs::close(const std::shared_ptr<ExtensionTab>& tab) {
    // The engine may keep the adapter; a closed tab reports nothing more.
    tab->stopObserving();
    if (auto active = activeTabs_.find(tab->profileID()); active != activeTabs_.end() && active->second == tab)
        activeTabs_.erase(active);
    if (engine::Controller* controller = manager_.controllerOf(tab->profileID())) controller->didCloseTab(tab, false);
}

void ExtensionTabs::didChange(unsigned changes, const std::shared_ptr<ExtensionTab>& tab) {
    if (engine::Controller* controller = manager_.controllerOf(tab->profileID()))
        controller->didChangeTabProperties(changes, tab);
    if (!(changes & engine::TabChange::loading)) return;
    // Only the start of a load wakes the backgrounds; its end lets those held at start go.
    if (tab->isLoading()) {
        manager_.loadBackgrounds(tab->profileID());
    } else {
        manager_.pageLoaded();
    }
}

void ExtensionTabs::activate(const std::shared_ptr<ExtensionTab>& tab) {
    auto active = activeTabs_.find(tab->profileID());
    if (active != activeTabs_.end() && active->second == tab) return;
    std::shared_ptr<ExtensionTab> previous = active == activeTabs_.end() ? nullptr : active->second;
    engine::Controller* controller = manager_.controllerOf(tab->profileID());
    if (!controller) return;
    activeTabs_[tab->profileID()] = tab;
    controller->didActivateTab(tab, previous);
    manager_.loadBackgrounds(tab->profileID());
}

// The state also changes with every page title; only a change of the
// focused tab counts, or a page retitling itself would close the popup.
void ExtensionTabs::observeFocusedTab() {
    Browser& browser = manager_.browser();
    std::optional<Tab> focused = browser.focusedTab();
    if (focused) focusedTabID_ = focused->id;
    focusedTabObservation_ = browser.changed.connect([this, &browser](BrowserField field) {
        if (field != BrowserField::state) return;
        followStore();
        std::optional<Tab> now = browser.focusedTab();
        std::optional<UUID> id = now ? std::optional<UUID>(now->id) : std::nullopt;
        if (id == focusedTabID_) return;
        focusedTabID_ = id;
        didChangeFocusedTab();
    });
}

// Whichever tab gains the focus (or none), the popup closes.
void ExtensionTabs::didChangeFocusedTab() {
    if (manager_.popup()) manager_.closePopup();
    std::optional<Tab> focused = manager_.browser().focusedTab();
    if (!focused) return;
    auto found = std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& tab) { return tab->tabID() == focused->id; });
    // A tab the store has not published yet is activated when its view comes.
    if (found != tabs_.end()) activate(*found);
}

bool ExtensionTabs::isFocused(const ExtensionTab& tab) const {
    std::optional<Tab> focused = manager_.browser().focusedTab();
    return focused && focused->id == tab.tabID();
}

std::vector<std::shared_ptr<ExtensionTab>> ExtensionTabs::tabs(const engine::Context& asking) const {
    return tabsOf(manager_.controllerHolding(asking));
}

std::shared_ptr<ExtensionTab> ExtensionTabs::activeTab(const engine::Context& asking) const {
    return activeTabOf(manager_.controllerHolding(asking));
}

std::vector<std::shared_ptr<ExtensionTab>> ExtensionTabs::tabsOf(const engine::Controller* controller) const {
    std::vector<std::shared_ptr<ExtensionTab>> result;
    if (!controller) return result;
    for (const auto& tab : tabs_)
        if (manager_.controllerOf(tab->profileID()) == controller) result.push_back(tab);
    return result;
}

// Always the browser's focused tab, never a remembered one.
std::shared_ptr<ExtensionTab> ExtensionTabs::activeTabOf(const engine::Controller* controller) const {
    std::optional<Tab> focused = manager_.browser().focusedTab();
    if (!controller || !focused) return nullptr;
    for (const auto& tab : tabs_)
        if (tab->tabID() == focused->id && manager_.controllerOf(tab->profileID()) == controller) return tab;
    return nullptr;
}

std::vector<std::shared_ptr<engine::Window>> ExtensionTabs::openWindows() const {
    if (!window_) return {};
    return {window_};
}

std::shared_ptr<engine::Window> ExtensionTabs::focusedWindow() const {
    if (window_ && window_->isFocused()) return window_;
    return nullptr;
}

}  // namespace korvalin
