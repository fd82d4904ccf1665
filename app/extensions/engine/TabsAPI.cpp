/*
 * Answers calls by asking the delegate afresh for windows and tabs, so no window or tab state is
 * kept here beyond the ids in the shared tab registry. `handle` picks a branch by the call's name,
 * finds the tab or window its arguments name, and turns the result into JSON with `tabJSON` or
 * `windowJSON`. `query` filters on that same JSON, so an extension can match only on what it could
 * also read. Each path through `handle` ends in one reply; helpers that take the reply may already
 * have rejected it when they return nothing.
 */
#include "extensions/engine/TabsAPI.h"

#include <algorithm>

#include "common/TopDocumentLoad.h"
#include "extensions/MatchPattern.h"
#include "extensions/engine/ExtensionScheme.h"
#include "extensions/engine/TabRegistry.h"
#include "extensions/engine/WebKitContext.h"

namespace korvalin {

namespace {

using Json = nlohmann::json;
constexpr const char* notSupported = "Not supported";

const char* stateName(engine::WindowState state) {
    switch (state) {
        case engine::WindowState::minimized: return "minimized";
        case engine::WindowState::maximized: return "maximized";
        case engine::WindowState::fullscreen: return "fullscreen";
        case engine::WindowState::normal: break;
    }
    return "normal";
}

// Trailing arguments may be left out: an index past the end reads as null. The static null lets a
// reference be returned in that case too.
const Json& argument(const Json& args, std::size_t index) {
    static const Json none;
    return index < args.size() ? args[index] : none;
}

bool globMatches(const std::string& glob, const std::string& text) {
    return MatchPattern::wildcardMatches(glob, text, true);
}

}  // namespace

// Callers rely on the order of this list, since window ids are places in it. Without a delegate or
// controller there are no windows, and calls then fail as for an unknown tab or window.
std::vector<std::shared_ptr<engine::Window>> TabsAPI::windows() {
    if (!services_.delegate || !services_.controller) return {};
    return services_.delegate->openWindows(*services_.controller, context_);
}

std::shared_ptr<engine::Window> TabsAPI::focusedWindow() {
    if (!services_.delegate || !services_.controller) return nullptr;
    return services_.delegate->focusedWindow(*services_.controller, context_);
}

std::shared_ptr<engine::Tab> TabsAPI::activeTab() {
    auto window = focusedWindow();
    if (!window) {
        auto all = windows();
        if (all.empty()) return nullptr;
        window = all.front();
    }
    return window->activeTab(context_);
}

// Registers each listed tab before the lookup, so an id that no call has handed out yet can still
// be found. The answer comes from the registry, which keeps a tab until `remove` is called for it.
std::shared_ptr<engine::Tab> TabsAPI::tab(int id) {
    // Tabs the browser lists get their ids on sight, so ask it first.
    for (const auto& window : windows())
        for (const auto& tab : window->tabs(context_)) services_.tabs->idOf(tab);
    return services_.tabs->tab(id);
}

// The manager is only compared by address, never used, which is why a plain pointer is enough.
// Tabs without a web view are passed over.
std::shared_ptr<engine::Tab> TabsAPI::tabShowing(const void* manager) {
    if (!manager) return nullptr;
    for (const auto& window : windows())
        for (const auto& tab : window->tabs(context_)) {
            auto view = tab->webView(context_);
            if (view && webkit_web_view_get_user_content_manager(view) == manager) return tab;
        }
    return nullptr;
}

// An id is the window's place in the list plus 1: the first window is 1, the second 2. A window
// that is not listed gets -1.
int TabsAPI::windowID(const std::shared_ptr<engine::Window>& window) {
    auto all = windows();
    auto found = std::find(all.begin(), all.end(), window);
    return found == all.end() ? TabRegistry::noWindowID : TabRegistry::windowID + static_cast<int>(found - all.begin());
}

// The inverse of `windowID`: id 1 becomes index 0. The current-window id -2 means the focused
// window, or the first one when none has focus. Ids such as 0 or -1 give a negative index and so
// no window.
std::shared_ptr<engine::Window> TabsAPI::windowWithID(int id) {
    if (id == TabRegistry::currentWindowID) {
        if (auto focused = focusedWindow()) return focused;
        id = TabRegistry::windowID;
    }
    auto all = windows();
    int index = id - TabRegistry::windowID;
    return index >= 0 && index < static_cast<int>(all.size()) ? all[static_cast<std::size_t>(index)] : nullptr;
}

// Only an explicit grant of "tabs" opens all tabs at once. Otherwise access is judged for this tab
// and its present address, so the answer can change when the tab navigates; a tab without an
// address shows nothing.
bool TabsAPI::seesDetails(const engine::Tab& tab) const {
    if (context_.permissionStatus(Extension::Permission::named("tabs")) == engine::PermissionState::grantedExplicitly)
        return true;
    auto url = tab.url(context_);
    return url && context_.access().mayAccess(tab, *url);
}

Json TabsAPI::tabJSON(const std::shared_ptr<engine::Tab>& tab, std::optional<int> givenIndex) {
    if (!tab) return nullptr;
    auto window = tab->window(context_);
    int index = givenIndex.value_or(0);
    // Searching the siblings is needed only when the caller did not pass the index. A tab not
    // found among them keeps index 0.
    if (window && !givenIndex) {
        auto siblings = window->tabs(context_);
        auto found = std::find(siblings.begin(), siblings.end(), tab);
        if (found != siblings.end()) index = static_cast<int>(found - siblings.begin());
    }
    bool selected = tab->isSelected(context_);
    bool discarded = tab->isDiscarded(context_);
    const char* status = tab->isLoadingComplete(context_) ? "complete" : "loading";
    // Being discarded outranks the loading state, so such a tab is reported neither as "complete"
    // nor as "loading".
    if (discarded) status = "unloaded";
    // Building this gives the tab an id if it had none. The doubled braces around "muted" matter:
    // with a single pair the JSON library would read the name and value as a two-element array
    // instead of an object.
    Json result = {
        {"id", services_.tabs->idOf(tab)},
        {"index", index},
        {"windowId", window ? windowID(window) : TabRegistry::noWindowID},
        {"active", selected},
        {"highlighted", selected},
        {"selected", selected},
        {"pinned", tab->isPinned(context_)},
        {"audible", tab->isAudible(context_)},
        {"discarded", discarded},
        {"autoDiscardable", true},
        {"mutedInfo", {{"muted", tab->isMuted(context_)}}},
        {"incognito", window && window->isPrivate(context_)},
        {"groupId", -1},
        {"status", status},
    };
    // The keys are left out rather than set to null or empty. `query` tests for their presence to
    // keep hidden tabs from matching a filter on address or title.
    if (seesDetails(*tab)) {
        if (auto url = tab->url(context_)) result["url"] = *url;
        if (auto title = tab->title(context_)) result["title"] = *title;
    }
    return result;
}

// The window must not be null, as it is used without a check; callers test for it first.
Json TabsAPI::windowJSON(const std::shared_ptr<engine::Window>& window, bool populate) {
    auto [width, height] = window->size(context_);
    Json result = {
        {"id", windowID(window)},
        {"focused", window->isFocused()},
        {"width", width},
        {"height", height},
        {"incognito", window->isPrivate(context_)},
        {"type", "normal"},
        {"state", stateName(window->windowState(context_))},
        {"alwaysOnTop", false},
    };
    if (populate) {
        Json tabs = Json::array();
        auto all = window->tabs(context_);
        // Passing the index spares `tabJSON` a search through the window's tabs for each one.
        for (std::size_t index = 0; index < all.size(); ++index)
            tabs.push_back(tabJSON(all[index], static_cast<int>(index)));
        result["tabs"] = tabs;
    }
    return result;
}

// Sets `next` to the place of the argument after the tab, because the id may be left out: `[5,
// {...}]` and `[null, {...}]` give 1, while `[{...}]` and `[]` give 0. When no tab is found the
// reply is already rejected, so the caller must return without replying again.
std::shared_ptr<engine::Tab> TabsAPI::namedTab(const Json& args, std::size_t& next, Bridge::Reply& reply) {
    const auto& first = argument(args, 0);
    if (first.is_number_integer()) {
        next = 1;
        auto found = tab(first.get<int>());
        if (!found) reply.reject("No tab with id: " + std::to_string(first.get<int>()) + ".");
        return found;
    }
    next = first.is_null() && !args.empty() ? 1 : 0;
    auto found = activeTab();
    if (!found) reply.reject("No active tab.");
    return found;
}

void TabsAPI::handle(const Bridge::Call& call, Bridge::Reply reply) {
    const auto& api = call.api;
    const auto& args = call.args;
    if (api == "tabs.query") {
        query(argument(args, 0), reply);
    } else if (api == "tabs.get") {
        const auto& id = argument(args, 0);
        // An id that is not an integer counts as unknown. The message then shows it as JSON, so a
        // string keeps its quotes, and a missing or null id reads "undefined".
        auto found = id.is_number_integer() ? tab(id.get<int>()) : nullptr;
        if (found) {
            reply.resolve(tabJSON(found));
        } else {
            reply.reject("No tab with id: " + (id.is_null() ? std::string("undefined") : id.dump()) + ".");
        }
    } else if (api == "tabs.getCurrent") {
        // The tab showing the calling page; none for popups and backgrounds.
        reply.resolve(tabJSON(tabShowing(call.view)));
    } else if (api == "tabs.update") {
        update(call, reply);
    } else if (api == "tabs.reload" || api == "tabs.goBack" || api == "tabs.goForward") {
        std::size_t next = 0;
        auto found = namedTab(args, next, reply);
        if (!found) return;
        auto view = found->webView(context_);
        // An unloaded tab has no page to reload or history to walk until it is shown.
        if (!view) return reply.reject(notSupported);
        if (api == "tabs.reload") {
            // `next` makes both `reload({bypassCache: true})` and `reload(5, {bypassCache: true})`
            // find their options.
            const auto& options = argument(args, next);
            if (options.is_object() && options.value("bypassCache", false)) {
                webkit_web_view_reload_bypass_cache(view);
            } else {
                webkit_web_view_reload(view);
            }
        } else if (api == "tabs.goBack") {
            if (!webkit_web_view_can_go_back(view)) return reply.reject("Cannot find a next page in history.");
            webkit_web_view_go_back(view);
        } else {
            if (!webkit_web_view_can_go_forward(view)) return reply.reject("Cannot find a next page in history.");
            webkit_web_view_go_forward(view);
        }
        // The call resolves once the reload or move has been started; it does not wait for the
        // page to load.
        reply.resolve(nullptr);
    } else if (api == "tabs.create" || api == "tabs.remove" || api == "tabs.move" || api == "tabs.duplicate" ||
               api == "windows.create" || api == "windows.remove" || api == "windows.update") {
        // Known calls that are refused get their own message, apart from names that nothing here
        // answers.
        reply.reject(notSupported);
    } else if (api == "windows.getAll") {
        const auto& options = argument(args, 0);
        bool populate = options.is_object() && options.value("populate", false);
        Json result = Json::array();
        for (const auto& window : windows()) result.push_back(windowJSON(window, populate));
        reply.resolve(result);
    } else if (api == "windows.get" || api == "windows.getCurrent" || api == "windows.getLastFocused") {
        // Only `windows.get` takes an id first, which moves its options to the second place. The
        // other two take options first and give the same answer, the current window.
        std::size_t next = api == "windows.get" ? 1 : 0;
        std::shared_ptr<engine::Window> window;
        if (api == "windows.get") {
            const auto& id = argument(args, 0);
            window = id.is_number_integer() ? windowWithID(id.get<int>()) : nullptr;
            if (!window) return reply.reject("No window with id: " + (id.is_null() ? std::string("undefined") : id.dump()) + ".");
        } else {
            window = windowWithID(TabRegistry::currentWindowID);
            if (!window) return reply.reject("No current window");
        }
        const auto& options = argument(args, next);
        reply.resolve(windowJSON(window, options.is_object() && options.value("populate", false)));
    } else {
        reply.reject(api + " is not available.");
    }
}

// A tab must pass all the given filters. A filter that is null counts as not given, and an `info`
// that is not an object filters nothing, so every open tab is returned.
void TabsAPI::query(const Json& info, Bridge::Reply& reply) {
    auto focused = focusedWindow();
    auto all = windows();
    // The same fallback as for id -2: the first window stands in when none is focused.
    auto current = focused ? focused : (all.empty() ? nullptr : all.front());
    Json result = Json::array();
    auto has = [&](const char* key) { return info.is_object() && info.contains(key) && !info[key].is_null(); };
    std::vector<MatchPattern> urlPatterns;
    if (has("url")) {
        // Patterns that do not parse are skipped. If none remains, the filter still applies and
        // matches no tab, because `none_of` over an empty list is true.
        auto add = [&](const Json& text) {
            if (auto pattern = text.is_string() ? MatchPattern::parse(text.get<std::string>()) : std::nullopt)
                urlPatterns.push_back(*pattern);
        };
        if (info["url"].is_array()) {
            for (const auto& text : info["url"]) add(text);
        } else {
            add(info["url"]);
        }
    }
    for (const auto& window : all) {
        // A value that is not an integer becomes 0, which names no window, so every window is
        // skipped. The id -2 works here as well.
        if (has("windowId") && windowWithID(info["windowId"].is_number_integer() ? info["windowId"].get<int>() : 0) != window)
            continue;
        // The window is skipped when being current differs from what was asked: with
        // `currentWindow: false`, the current window gives true against false and is left out. If
        // both keys are given, only `currentWindow` is read.
        if ((has("currentWindow") || has("lastFocusedWindow")) &&
            ((window == current) != (has("currentWindow") ? info["currentWindow"] == Json(true)
                                                           : info["lastFocusedWindow"] == Json(true))))
            continue;
        if (has("windowType") && info["windowType"] != Json("normal")) continue;
        auto tabs = window->tabs(context_);
        for (std::size_t index = 0; index < tabs.size(); ++index) {
            auto json = tabJSON(tabs[index], static_cast<int>(index));
            bool keep = true;
            // The comparison is between JSON values, so types count: the string "true" does not
            // match an active tab.
            for (const char* key : {"active", "highlighted", "pinned", "audible", "discarded", "status"})
                if (has(key) && info[key] != json[key]) keep = false;
            if (has("index") && info["index"] != Json(index)) keep = false;
            if (has("muted") && info["muted"] != json["mutedInfo"]["muted"]) keep = false;
            // Addresses and titles the extension may not see match nothing.
            if (has("url") && (!json.contains("url") || std::none_of(urlPatterns.begin(), urlPatterns.end(), [&](const auto& p) {
                                   return p.matches(json["url"].get<std::string>());
                               })))
                keep = false;
            if (has("title") && (!json.contains("title") || !info["title"].is_string() ||
                                 !globMatches(info["title"].get<std::string>(), json["title"].get<std::string>())))
                keep = false;
            if (keep) result.push_back(std::move(json));
        }
    }
    reply.resolve(result);
}

// Checks the members first and changes the tab only afterwards, so a malformed value is refused
// with nothing done. The tab itself can still decline to be pinned or activated, which also ends
// in a rejection.
void TabsAPI::update(const Bridge::Call& call, Bridge::Reply& reply) {
    std::size_t next = 0;
    auto found = namedTab(call.args, next, reply);
    if (!found) return;
    const auto& given = argument(call.args, next);
    // Anything but an object is taken as no changes, so the call then just returns the tab.
    const Json properties = given.is_object() ? given : Json::object();
    // Members the browser does not do are refused before anything is done.
    for (const char* member : {"openerTabId", "autoDiscardable"})
        if (properties.contains(member)) return reply.reject(notSupported);
    for (const char* member : {"active", "selected", "highlighted", "pinned", "muted"})
        if (properties.contains(member) && !properties[member].is_boolean())
            return reply.reject(std::string("The value of '") + member + "' is not a boolean.");
    // Relies on the type check above: a missing member reads as false, but `value` would throw on
    // one that is not a boolean.
    auto asked = [&](const char* member) { return properties.value(member, false); };
    auto view = found->webView(context_);
    std::optional<std::string> url;
    if (properties.contains("url")) {
        if (!properties["url"].is_string()) return reply.reject("The address is not valid.");
        // Relative addresses are the extension's own pages.
        GError* error = nullptr;
        // An absolute address comes through as itself, while "ui/a.html" is placed under the
        // extension's base address. The result is a new string to be freed; on failure it is null,
        // and the empty address that replaces it ends in the rejection below.
        char* resolved = g_uri_resolve_relative(context_.baseURL().c_str(), properties["url"].get<std::string>().c_str(),
                                                G_URI_FLAGS_NONE, &error);
        url = resolved ? resolved : "";
        g_free(resolved);
        g_clear_error(&error);
        // Web pages and the extension's own pages only: no script or local file addresses.
        bool allowed = url->starts_with("http://") || url->starts_with("https://") || *url == "about:blank" ||
                       url->starts_with(context_.baseURL());
        if (!allowed)
            return reply.reject("Cannot navigate to " + (url->empty() ? std::string("that address") : *url) + ".");
        // An unloaded tab is loaded by showing it; the browser keeps no other address for it to load.
        if (!view) return reply.reject(notSupported);
    }
    // The engine mutes a view: an unloaded tab cannot be muted.
    if (properties.contains("muted") && !view) return reply.reject(notSupported);
    // Pinning moves a tab within its Space's sidebar, which only the active Space's tabs can do here.
    if (properties.contains("pinned") && !found->setPinned(asked("pinned"))) return reply.reject(notSupported);
    if (properties.contains("muted")) found->setMuted(asked("muted"));
    // `view` is not null here, since an address for a tab without a view was refused above.
    if (url) {
        // Marked as the top document's, so that the tab's view changes kind when it moves into or out of the
        // extension's pages.
        TopDocumentLoad::start(view, *url);
    }
    // The active tab is the one highlighted tab: both ask to show it. A tab is not made inactive by itself.
    if ((asked("active") || asked("selected") || asked("highlighted")) && !found->activate())
        return reply.reject(notSupported);
    // Built after the changes, so the reply shows the tab as they left it.
    reply.resolve(tabJSON(found));
}

}  // namespace korvalin
