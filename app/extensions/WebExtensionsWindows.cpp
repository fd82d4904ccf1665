// The manager's windows and tabs: what the controllers are told of the main
// window and of each tab's web view, and which tab they see as active.
#include <algorithm>

#include "extensions/ExtensionTab.h"
#include "extensions/ExtensionWindow.h"
#include "extensions/WebExtensions.h"
#include "store/Browser.h"

namespace korvalin {

void WebExtensions::didOpenWindow(GtkWindow* window) {
    window_ = std::make_shared<ExtensionWindow>(window, *this);
    for (const auto& [profile, controller] : controllers_) controller->didOpenWindow(window_);
    // The window may outlive the manager: the handler holds it weakly and is never disconnected.
    g_signal_connect_data(
        window, "notify::is-active", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
            auto self = static_cast<Token*>(data)->lock();
            if (!self) return;
            WebExtensions& manager = **self;
            if (!manager.window_) return;
            std::shared_ptr<engine::Window> focused;
            if (manager.window_->isFocused()) focused = manager.window_;
            for (const auto& [profile, controller] : manager.controllers_) controller->didFocusWindow(focused);
        }),
        new Token(self_), [](gpointer data, GClosure*) { delete static_cast<Token*>(data); }, GConnectFlags(0));
}

void WebExtensions::didOpen(WebKitWebView* view, const UUID& tabID, const UUID& profileID) {
    auto tab = std::make_shared<ExtensionTab>(view, tabID, profileID, *this);
    tab->observe();
    tabs_.push_back(tab);
    if (engine::Controller* controller = controllerOf(profileID)) controller->didOpenTab(tab);
    if (std::optional<Tab> focused = browser_.focusedTab(); focused && focused->id == tabID) activate(tab);
    actionsChanged_.emit();
}

void WebExtensions::didClose(WebKitWebView* view) {
    auto found = std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& tab) { return tab->view() == view; });
    if (found == tabs_.end()) return;
    std::shared_ptr<ExtensionTab> tab = *found;
    // The engine may keep the adapter; a closed tab reports nothing more.
    tab->stopObserving();
    tabs_.erase(found);
    if (auto active = activeTabs_.find(tab->profileID()); active != activeTabs_.end() && active->second == tab)
        activeTabs_.erase(active);
    if (engine::Controller* controller = controllerOf(tab->profileID())) controller->didCloseTab(tab, false);
    actionsChanged_.emit();
}

engine::Controller* WebExtensions::controllerOf(const UUID& profileID) const {
    auto found = controllers_.find(profileID);
    return found == controllers_.end() ? nullptr : found->second.get();
}

void WebExtensions::didChange(unsigned changes, const std::shared_ptr<ExtensionTab>& tab) {
    if (engine::Controller* controller = controllerOf(tab->profileID())) controller->didChangeTabProperties(changes, tab);
    // Only the start of a load wakes the backgrounds, not its end.
    if ((changes & engine::TabChange::loading) && tab->isLoading()) loadBackgrounds(tab->profileID());
}

void WebExtensions::activate(const std::shared_ptr<ExtensionTab>& tab) {
    auto active = activeTabs_.find(tab->profileID());
    if (active != activeTabs_.end() && active->second == tab) return;
    std::shared_ptr<ExtensionTab> previous = active == activeTabs_.end() ? nullptr : active->second;
    engine::Controller* controller = controllerOf(tab->profileID());
    if (!controller) return;
    activeTabs_[tab->profileID()] = tab;
    controller->didActivateTab(tab, previous);
    loadBackgrounds(tab->profileID());
}

// The state also changes with every page title; only a change of the
// focused tab counts, or a page retitling itself would close the popup.
void WebExtensions::observeFocusedTab() {
    std::optional<Tab> focused = browser_.focusedTab();
    if (focused) focusedTabID_ = focused->id;
    focusedTabObservation_ = browser_.changed.connect([this](BrowserField field) {
        if (field != BrowserField::state) return;
        std::optional<Tab> now = browser_.focusedTab();
        std::optional<UUID> id = now ? std::optional<UUID>(now->id) : std::nullopt;
        if (id == focusedTabID_) return;
        focusedTabID_ = id;
        didChangeFocusedTab();
    });
}

// Whichever tab gains the focus (or none), the popup closes.
void WebExtensions::didChangeFocusedTab() {
    if (popup_) closePopup();
    std::optional<Tab> focused = browser_.focusedTab();
    if (!focused) return;
    auto found = std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& tab) { return tab->tabID() == focused->id; });
    // A tab without a web view yet is activated when its view is registered.
    if (found != tabs_.end()) activate(*found);
}

bool WebExtensions::isFocused(const ExtensionTab& tab) const {
    std::optional<Tab> focused = browser_.focusedTab();
    return focused && focused->id == tab.tabID();
}

std::vector<std::shared_ptr<ExtensionTab>> WebExtensions::tabsOf(const engine::Controller* controller) const {
    std::vector<std::shared_ptr<ExtensionTab>> result;
    if (!controller) return result;
    for (const auto& tab : tabs_)
        if (controllerOf(tab->profileID()) == controller) result.push_back(tab);
    return result;
}

// Always the browser's focused tab, never a remembered one.
std::shared_ptr<ExtensionTab> WebExtensions::activeTabOf(const engine::Controller* controller) const {
    std::optional<Tab> focused = browser_.focusedTab();
    if (!controller || !focused) return nullptr;
    for (const auto& tab : tabs_)
        if (tab->tabID() == focused->id && controllerOf(tab->profileID()) == controller) return tab;
    return nullptr;
}

// Every request starts new loads; the engine starts each background once.
void WebExtensions::loadBackgrounds(const UUID& of) {
    if (engine::Controller* controller = controllerOf(of))
        for (const auto& context : controller->contexts()) loadBackground(context, {});
}

void WebExtensions::loadBackground(const std::shared_ptr<engine::Context>& context, std::function<void()> then) {
    context->loadBackgroundContent([token = Token(self_), then = std::move(then)](const std::optional<std::string>& error) {
        auto self = token.lock();
        if (!self) return;
        if (error) (*self)->logger_.error("WebExtensions", "Loading an Extension's background failed: " + *error);
        if (then) then();
    });
}

std::vector<std::shared_ptr<engine::Window>> WebExtensions::openWindows(engine::Controller&, engine::Context&) {
    if (!window_) return {};
    return {window_};
}

std::shared_ptr<engine::Window> WebExtensions::focusedWindow(engine::Controller&, engine::Context&) {
    if (window_ && window_->isFocused()) return window_;
    return nullptr;
}

}  // namespace korvalin
