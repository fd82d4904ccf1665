/*
 * Decides what becomes of a page's wish to open, close or download something: a tab, a popup
 * window, a download or nothing. Link clicks and new-window navigations are settled in the policy
 * handlers, while window.open goes through "create", waits in pendingWindows_ for "ready-to-show",
 * and then becomes a popup or a tab. Anything opened is credited to an opener tab, found through
 * openerID. Most page-driven openings must first pass UserGestureGate. Closed popups are parked
 * and destroyed on a later turn of the main loop, and callbacks that may come late are guarded by
 * lifetime_.
 */
#include "web/WindowRequests.h"

#include <gtkmm/window.h>

#include "common/UserGestureGate.h"
#include "store/Browser.h"
#include "web/NavigationPolicy.h"
#include "web/PageEvents.h"
#include "web/PopupWindow.h"
#include "web/SettingsCopy.h"
#include "web/WebViewCache.h"

namespace korvalin {

namespace {

// The opener's ID and the link's address. rewriteContextMenu packs them in this order and
// linkMenuAction unpacks them with "(&s&s)"; the three must agree.
constexpr const char* choiceTargetType = "(ss)";

// A missing request and an empty address both give nullopt. decideNewWindowAction then leaves the
// matter to the engine, while createWebView falls back to a blank page.
std::optional<URL> requestURL(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri && *uri ? URL::parse(uri) : std::nullopt;
}

Click clickOf(WebKitNavigationAction* action) {
    return Click{webkit_navigation_action_get_modifiers(action), webkit_navigation_action_get_mouse_button(action),
                 true, false};
}

bool opensInBackground(LinkTarget target) {
    return target == LinkTarget::backgroundTab || target == LinkTarget::backgroundTabWithReminder;
}

// Null for a view that is in no window, such as one just made or a tab that is not shown.
GtkWindow* windowOf(WebKitWebView* view) {
    GtkRoot* root = view ? gtk_widget_get_root(GTK_WIDGET(view)) : nullptr;
    return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

}  // namespace

WindowRequests::WindowRequests(Browser& browser, WebViewCache& cache, PageEvents& events)
    : browser_(browser), cache_(cache), events_(events) {}

// Removing a source also frees the data given to it. The popups' handlers go before the members
// are destroyed, so a signal sent while windows and views are torn down cannot reach this object.
WindowRequests::~WindowRequests() {
    for (auto& [view, pending] : pendingWindows_) {
        pending.readyHandler.disconnect();
        if (pending.featuresRead) g_source_remove(pending.featuresRead);
    }
    for (auto& [view, popup] : popups_) popup.handlers.clear();
    if (closedPopupsRemoval_) g_source_remove(closedPopupsRemoval_);
}

// The caller owns the connections and must drop them before this object goes, as the handlers
// carry a bare pointer to it.
std::vector<SignalConnection> WindowRequests::observe(WebKitWebView* view) {
    std::vector<SignalConnection> handlers;
    handlers.emplace_back(view, g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this));
    observeWindowRequests(view, handlers);
    return handlers;
}

// Looks among the shown popups, then the windows waiting to be shown, then the cached tabs. A view
// found in none of them has no opener, and the handlers then open no tab for it.
std::optional<UUID> WindowRequests::openerID(WebKitWebView* view) const {
    // A popup's own windows open from its opener tab.
    if (auto popup = popups_.find(view); popup != popups_.end()) return popup->second.openerID;
    if (auto pending = pendingWindows_.find(view); pending != pendingWindows_.end()) return pending->second.openerID;
    return cache_.tabID(view);
}

gboolean WindowRequests::onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
    return static_cast<WindowRequests*>(self)->decidePolicy(view, decision, type);
}

// True means the decision was settled here with use, ignore or download; false leaves it to
// WebKit's default. Every path that returns true must therefore have settled it.
bool WindowRequests::decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return decideNavigationAction(view, decision);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return decideNewWindowAction(view, decision);
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
    if (shouldDownload(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_download(decision);
        // A popup that only brought a download has nothing to show.
        if (auto popup = popups_.find(view); popup != popups_.end()) popup->second.window->close();
    } else {
        webkit_policy_decision_use(decision);
    }
    return true;
}

// Takes over only link clicks meant for a background tab. Other navigations return false and go on
// in the same view.
bool WindowRequests::decideNavigationAction(WebKitWebView* view, WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
    LinkTarget target = linkTarget(
        Click{webkit_navigation_action_get_modifiers(action), webkit_navigation_action_get_mouse_button(action)});
    if (target != LinkTarget::backgroundTab && target != LinkTarget::backgroundTabWithReminder) return false;
    std::optional<URL> url = URL::parse(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    std::optional<UUID> opener = openerID(view);
    if (!url || !opener) return false;
    // Ignored before the gate is asked, so a click the gate refuses neither opens a tab nor moves
    // the page.
    webkit_policy_decision_ignore(decision);
    // A page's own clicks with modifiers open nothing beyond the user's one tab.
    if (UserGestureGate::take(view)) openLinkInTab(*url, *opener, target);
    return true;
}

void WindowRequests::observeWindowRequests(WebKitWebView* view, std::vector<SignalConnection>& handlers) {
    handlers.emplace_back(view, g_signal_connect(view, "create", G_CALLBACK(onCreate), this));
    handlers.emplace_back(view, g_signal_connect(view, "close", G_CALLBACK(onClose), this));
    handlers.emplace_back(view, g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), this));
}

// Opens the link in the store first and gives only background tabs a view here. For example,
// backgroundTabWithReminder calls openLink with true and true, then loads the page; foregroundTab
// calls it with false and false, then returns.
void WindowRequests::openLinkInTab(const URL& url, const UUID& opener, LinkTarget target) {
    bool background = opensInBackground(target);
    // Empty when the store opened no tab, and then there is nothing to load.
    std::optional<UUID> opened =
        browser_.openLink(url, opener, background, target == LinkTarget::backgroundTabWithReminder);
    if (!opened || !background) return;  // a shown tab gets its view from the page area
    std::optional<Profile> profile = browser_.profileOfTab(*opened);
    if (!profile) return;
    // The background tab starts loading at once.
    cache_.load(cache_.makeWebView(*opened, profile->id, cache_.configuration(*profile)), url);
}

bool WindowRequests::decideNewWindowAction(WebKitWebView* view, WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::optional<URL> url = requestURL(action);
    std::optional<UUID> opener = openerID(view);
    if (!url || !opener) return false;
    // The link's target window is a tab of ours: the engine makes no window.
    webkit_policy_decision_ignore(decision);
    // The decision is already ignored, so a request without a user gesture ends here with nothing
    // opened.
    if (UserGestureGate::take(view)) openLinkInTab(*url, *opener, linkTarget(clickOf(action)));
    return true;
}

GtkWidget* WindowRequests::onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
    WebKitWebView* made = static_cast<WindowRequests*>(self)->createWebView(view, action);
    return made ? GTK_WIDGET(made) : nullptr;
}

// Makes the view for window.open but does not show it: whether it becomes a popup or a tab is
// known only at "ready-to-show". Returning null tells WebKit that no window was made.
WebKitWebView* WindowRequests::createWebView(WebKitWebView* view, WebKitNavigationAction* action) {
    std::optional<UUID> opener = openerID(view);
    // The opener is checked first, so a view without one does not take from the gate.
    if (!opener || !UserGestureGate::take(view)) return nullptr;
    // A page may open a window without an address and fill it by script.
    URL url = requestURL(action).value_or(*URL::parse("about:blank"));
    LinkTarget target = linkTarget(clickOf(action));
    // The tab loads the address in a view of its own, so the page gets no handle to it.
    if (opensInBackground(target)) {
        openLinkInTab(url, *opener, target);
        return nullptr;
    }
    std::optional<Profile> profile = browser_.profileOfTab(*opener);
    if (!profile) return nullptr;
    WebViewConfiguration configuration = cache_.configuration(*profile);
    // The engine accepts only a view related to the one that asked. The
    // settings are the opener's, in a copy of the new view's own.
    GObjectRef<WebKitSettings> settings = copiedSettings(webkit_web_view_get_settings(view));
    // Its swipes come once it is shown: out of a window it must take no pictures.
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
    // A new widget starts with a floating reference. Sinking it makes that reference ours, and
    // adopt takes it without adding another.
    auto made = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, "settings", settings.get(),
                                       "user-content-manager", configuration.userContent.get(), nullptr))));
    // Taken before made is moved away below; it also serves as the key in pendingWindows_ and
    // later in popups_.
    WebKitWebView* child = made.get();
    PendingWindow pending{std::move(made), *opener, url, {}, 0, std::nullopt, std::nullopt};
    pending.readyHandler =
        SignalConnection(child, g_signal_connect(child, "ready-to-show", G_CALLBACK(onReadyToShow), this));
    // The engine fills in the features the page gave as soon as this
    // returns, and a size of its own choosing (the opener window's, or
    // 100 × 100) a message later: what stands in between is what the page asked.
    using Held = Lifetime::Guarded<WindowRequests, WebKitWebView*>;
    // At a usual idle priority the engine's own size could arrive before this runs. The source ID
    // is kept so that readyToShow and the destructor can remove it, and the guard yields null if
    // this object is gone by then.
    pending.featuresRead = g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* held = static_cast<Held*>(data);
            if (auto* requests = held->get()) requests->readAskedSize(held->data);
            return G_SOURCE_REMOVE;
        },
        new Held(lifetime_.guard(this, child)), [](gpointer data) { delete static_cast<Held*>(data); });
    // From here the map holds our reference to the view until readyToShow moves it on.
    pendingWindows_.emplace(child, std::move(pending));
    return child;
}

// Runs at most once for a window: a featuresRead of 0 means the size was already read, and a later
// look could find the engine's size instead of the page's.
void WindowRequests::readAskedSize(WebKitWebView* child) {
    auto found = pendingWindows_.find(child);
    if (found == pendingWindows_.end() || !found->second.featuresRead) return;
    found->second.featuresRead = 0;
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(child), &geometry);
    // A zero means the page gave no such measure. With a width of 400 and no height, the geometry
    // is 400 × 0: askedWidth becomes 400 and askedHeight stays empty.
    if (geometry.width > 0) found->second.askedWidth = geometry.width;
    if (geometry.height > 0) found->second.askedHeight = geometry.height;
}

void WindowRequests::onReadyToShow(WebKitWebView* view, gpointer self) {
    static_cast<WindowRequests*>(self)->readyToShow(view);
}

// Moves the window out of pendingWindows_ and settles its fate. A second signal for the same view
// finds no entry and does nothing.
void WindowRequests::readyToShow(WebKitWebView* child) {
    auto found = pendingWindows_.find(child);
    if (found == pendingWindows_.end()) return;
    // The window can be ready before the idle source has run, so the size is read now.
    // featuresRead is left set until then, because readAskedSize returns early on 0.
    if (guint source = found->second.featuresRead) {
        g_source_remove(source);
        readAskedSize(child);
    }
    PendingWindow pending = std::move(found->second);
    pendingWindows_.erase(found);
    pending.readyHandler.disconnect();
    // Only a page that asked for a size gets a window of its own.
    if (std::optional<int> width = pending.askedWidth, height = pending.askedHeight; width || height) {
        // One measure is enough. In the example of 400 × 0, the popup gets a width of 400 and an
        // empty height.
        openPopup(std::move(pending), width, height);
        return;
    }
    // No size was asked for, so it becomes a tab in the foreground. If the store opens none, or
    // the tab has no profile, the view is not adopted and our reference ends with pending.
    std::optional<UUID> opened = browser_.openLink(pending.url, pending.openerID, false, false);
    std::optional<Profile> profile = opened ? browser_.profileOfTab(*opened) : std::nullopt;
    // The tab keeps the view the page holds a handle to.
    if (profile) cache_.adopt(pending.webView.get(), *opened, profile->id);
}

// Connects the handlers, builds the window around the view, and files the popup under the view
// pointer, by which dropPopup and openerID find it.
void WindowRequests::openPopup(PendingWindow pending, std::optional<int> width, std::optional<int> height) {
    // Read before the next lines move the reference out of pending.
    WebKitWebView* view = pending.webView.get();
    Popup popup;
    popup.webView = std::move(pending.webView);
    popup.openerID = pending.openerID;
    // No page events and no entry: it reaches no tab, and every permission it asks for is denied.
    popup.handlers.emplace_back(view, g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this));
    popup.handlers.push_back(events_.observePermissionRequests(view));
    observeWindowRequests(view, popup.handlers);
    // The popup's own links and windows ask the gate about this view, so it has to be watched too.
    UserGestureGate::watch(view);
    // A popup has no swipes between its pages.
    webkit_settings_set_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(view), FALSE);
    // Stays null when the opener tab has no cached view or that view is in no window; the popup
    // then has no parent window.
    GtkWindow* opener = nullptr;
    if (WebKitWebView* tab = cache_.cachedView(pending.openerID)) opener = windowOf(tab);
    // The callback checks alive before it touches this, as it may be called after this object is
    // gone. The view serves it only as a key.
    popup.window = std::make_unique<PopupWindow>(view, width, height, opener ? Glib::wrap(opener) : nullptr,
                                                 [alive = lifetime_.observer(), this, view] {
                                                     if (alive.isAlive()) dropPopup(view);
                                                 });
    popups_.emplace(view, std::move(popup));
}

// Takes the popup out of popups_ and parks its window and view for removeClosedPopups. A repeated
// call for the same view finds nothing and returns.
void WindowRequests::dropPopup(WebKitWebView* view) {
    auto found = popups_.find(view);
    if (found == popups_.end()) return;
    Popup popup = std::move(found->second);
    popups_.erase(found);
    // Disconnected before the parking, so the page can ask for nothing more while it waits to be
    // destroyed.
    popup.handlers.clear();
    // Not from inside the window's own handler: it goes on the next turn.
    closedPopups_.push_back(std::move(popup.window));
    closedPopupViews_.push_back(std::move(popup.webView));
    // One source serves all popups closed before it runs: three closed in a row leave three
    // windows parked and a single removal.
    if (!closedPopupsRemoval_) {
        closedPopupsRemoval_ = g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer data) -> gboolean {
                if (auto* requests = static_cast<Owner*>(data)->get()) requests->removeClosedPopups();
                return G_SOURCE_REMOVE;
            },
            new Owner(lifetime_.guard(this)), [](gpointer data) { delete static_cast<Owner*>(data); });
    }
}

void WindowRequests::removeClosedPopups() {
    // The source ends with this run. Keeping its ID would stop dropPopup from scheduling the next
    // removal and have the destructor remove a source that no longer exists.
    closedPopupsRemoval_ = 0;
    // The windows go before the views they show, whose references are dropped on the next line.
    closedPopups_.clear();
    closedPopupViews_.clear();
}

// Without an ID it closes all popups. With one it also closes popups opened from other popups,
// since openerID gives those the same opener tab.
void WindowRequests::closePopups(const std::optional<UUID>& ofOpener) {
    // Collected first, because closing a window can lead to dropPopup, which erases from popups_
    // and would break the loop. The pointers stay valid meanwhile, as dropPopup only parks the
    // windows.
    std::vector<PopupWindow*> closing;
    for (auto& [view, popup] : popups_)
        if (!ofOpener || popup.openerID == *ofOpener) closing.push_back(popup.window.get());
    for (PopupWindow* window : closing) window->close();
}

void WindowRequests::onClose(WebKitWebView* view, gpointer self) {
    static_cast<WindowRequests*>(self)->pageDidClose(view);
}

// A popup closes its window and leaves the store alone. A view that is neither a popup nor a
// cached tab is ignored.
void WindowRequests::pageDidClose(WebKitWebView* view) {
    if (auto popup = popups_.find(view); popup != popups_.end()) {
        popup->second.window->close();
        return;
    }
    // As the user would close it: a pinned tab or Favorite unloads, an unpinned one is archived.
    if (std::optional<UUID> tab = cache_.tabID(view)) browser_.closeTab(*tab);
}

gboolean WindowRequests::onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                                       gpointer self) {
    static_cast<WindowRequests*>(self)->rewriteContextMenu(view, menu, hit);
    return FALSE;  // the engine shows the menu
}

// Empties the engine's menu and fills it again in the order rewriteLinkMenu gives. Each item is
// one of our entries, an engine item under a new title, or an engine item unchanged.
void WindowRequests::rewriteContextMenu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit) {
    std::vector<GObjectRef<WebKitContextMenuItem>> items;
    std::vector<WebKitContextMenuAction> actions;
    for (GList* each = webkit_context_menu_get_items(menu); each; each = each->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(each->data);
        // The menu lets go of its items when it is emptied below; these references keep them for
        // putting back. items and actions run in step, so one engineIndex fits both.
        items.push_back(GObjectRef<WebKitContextMenuItem>::retain(item));
        actions.push_back(webkit_context_menu_item_get_stock_action(item));
    }
    std::optional<URL> link;
    if (webkit_hit_test_result_context_is_link(hit))
        if (const char* uri = webkit_hit_test_result_get_link_uri(hit)) link = URL::parse(uri);
    std::optional<UUID> opener = openerID(view);
    webkit_context_menu_remove_all(menu);
    for (const LinkMenuItem& item : rewriteLinkMenu(actions, browser_.isPrivate())) {
        if (item.entry) {
            // Our entries need an address to open and a tab to open it from; without either they
            // are left out and the rest of the menu stays.
            if (!link || !opener || !opensFromLinkMenu(*link)) continue;
            GVariant* target =
                g_variant_new(choiceTargetType, opener->string().c_str(), link->absoluteString().c_str());
            webkit_context_menu_append(
                menu, webkit_context_menu_item_new_from_gaction(linkMenuAction(*item.entry),
                                                                linkMenuTitle(*item.entry).c_str(), target));
        } else if (item.title) {
            // Made from the same stock action, so the engine still carries it out under the new
            // title.
            webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action_with_label(
                                                 actions[*item.engineIndex], item.title->c_str()));
        } else {
            webkit_context_menu_append(menu, items[*item.engineIndex].get());
        }
    }
}

// Makes each entry's action once and reuses it for later menus. The link is therefore not stored
// in the action but comes as its target each time.
GAction* WindowRequests::linkMenuAction(LinkMenuEntry entry) {
    using Choice = Lifetime::Guarded<WindowRequests, LinkMenuEntry>;
    auto& action = linkMenuActions_[entry];
    if (action) return G_ACTION(action.get());
    // The engine's menu finds an entry's action by its name: each entry needs its own.
    action = GObjectRef<GSimpleAction>::adopt(
        g_simple_action_new(linkMenuActionName(entry).c_str(), G_VARIANT_TYPE(choiceTargetType)));
    auto activated = +[](GSimpleAction*, GVariant* target, gpointer data) {
        auto* choice = static_cast<Choice*>(data);
        const char* opener = nullptr;
        const char* address = nullptr;
        // The & borrows both strings from target, so they are not freed here and are parsed before
        // the handler returns.
        g_variant_get(target, "(&s&s)", &opener, &address);
        std::optional<UUID> openerID = UUID::parse(opener);
        std::optional<URL> url = URL::parse(address);
        auto* requests = choice->get();
        // The menu may outlive this object, and choice->get() is then null. A target that does not
        // parse also opens nothing.
        if (requests && openerID && url) requests->openLinkFromMenu(choice->data, *url, *openerID);
    };
    // Runs when the handler is disconnected or the action destroyed, and frees the Choice made for
    // it.
    auto release = +[](gpointer data, GClosure*) { delete static_cast<Choice*>(data); };
    g_signal_connect_data(action.get(), "activate", G_CALLBACK(activated), new Choice(lifetime_.guard(this, entry)),
                          release, GConnectFlags(0));
    return G_ACTION(action.get());
}

// Does not ask UserGestureGate: the choice was made in the menu, not by the page.
void WindowRequests::openLinkFromMenu(LinkMenuEntry entry, const URL& url, const UUID& opener) {
    switch (entry) {
        case LinkMenuEntry::openInSplit:
            // Where the store cannot split, as the engine's own item would open it.
            if (!browser_.openTabInSplit(url, SplitEdge::right, opener))
                openLinkInTab(url, opener, LinkTarget::foregroundTab);
            return;
        case LinkMenuEntry::openWithReminder:
            openLinkInTab(url, opener, LinkTarget::backgroundTabWithReminder);
            return;
        case LinkMenuEntry::openInPrivateWindow: {
            // Asked of the application of the window the page is in, as the window's
            // own menu reaches it; the process's default one only for a page in no
            // such window (the default may be another, or one already gone).
            GVariant* address = g_variant_ref_sink(g_variant_new_string(url.absoluteString().c_str()));
            WebKitWebView* tab = cache_.cachedView(opener);
            GtkWidget* page = tab ? GTK_WIDGET(tab) : nullptr;
            // False means no such action was found from the page's widget upwards, or there was no
            // cached view to start from; only then is the default application tried.
            if (!page || !gtk_widget_activate_action_variant(page, "app.open-private-window", address))
                if (GApplication* application = g_application_get_default())
                    g_action_group_activate_action(G_ACTION_GROUP(application), "open-private-window", address);
            // Our sunk reference kept the address alive through both attempts; the first would
            // have consumed a floating one.
            g_variant_unref(address);
            return;
        }
    }
}

}  // namespace korvalin
