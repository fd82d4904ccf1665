#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/SignalConnection.h"
#include "extensions/engine/Engine.h"

namespace korvalin {

class TabRegistry;

// `webNavigation` events of a Profile's tabs, from the engine's load signals
// of each tab's view. The engine reports its main frame only: every event
// has frame 0, and subframes are not seen. DOMContentLoaded has no signal of
// its own, so it is sent just before the load completes.
class NavigationEvents {
public:
    // Sends one event to the extensions that may hear it.
    using Emit = std::function<void(const std::string& name, const nlohmann::json& details)>;

    NavigationEvents(TabRegistry& tabs, Emit emit) : tabs_(tabs), emit_(std::move(emit)) {}
    ~NavigationEvents();
    NavigationEvents(const NavigationEvents&) = delete;
    NavigationEvents& operator=(const NavigationEvents&) = delete;

    void watch(const std::shared_ptr<engine::Tab>& tab, WebKitWebView* view);
    void forget(const std::shared_ptr<engine::Tab>& tab);

    // `getFrame`/`getAllFrames` for a tab: its main frame, or null for an unknown tab.
    nlohmann::json frame(int tabID) const;
    // Whether the tab's view starts (`starting`) or ends loading the page shown in place of a
    // failed load: that is no load of its own, the failed one's end was its end.
    bool loadsErrorPage(const engine::Tab& tab, bool starting) const;

private:
    struct Watched {
        NavigationEvents* owner;
        int tabID;
        WebKitWebView* view;
        std::string committedURL;
        bool loading = false;
        bool failed = false;
        bool committed = false;
        // Its load ended uncommitted, and no failure reached the handler here.
        bool failedUnheard = false;
        // The address of a failed load, whose stand-in page (the browser's or
        // the engine's error page) loads next; that load is no navigation.
        std::optional<std::string> errorPageFor;
        bool loadingErrorPage = false;
        std::vector<SignalConnection> handlers;
    };
    nlohmann::json details(const Watched& watched, const std::string& url) const;
    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    // A failed load, as the engine reports it. The browser's own handler, which
    // shows its error page, stops the signal before it reaches this one: such a
    // failure is seen as a load that ended uncommitted.
    static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data);
    void loadFailed(Watched& watched, const char* uri, const GError* error);
    static void uriChanged(WebKitWebView* view, GParamSpec*, gpointer data);
    static void viewGone(gpointer data, GObject* gone);
    void drop(std::map<const engine::Tab*, std::unique_ptr<Watched>>::iterator it);

    TabRegistry& tabs_;
    Emit emit_;
    std::map<const engine::Tab*, std::unique_ptr<Watched>> watched_;
};

}  // namespace korvalin
