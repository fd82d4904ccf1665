/*
 * Opens a blank page in a web view of its own, runs a clearing script there once the page has
 * loaded, and calls back afterwards. The script's end, a failed load and a timer all lead to
 * finish, where the first to arrive wins and later ones do nothing. The shared state owns itself
 * from the start until the idle callback that finish queues, so the caller has nothing to hold.
 * Each step is a main loop callback, so the loop must keep running for the answer to come.
 */
#include "extensions/engine/OriginDataClearing.h"

#include <webkit/webkit.h>

#include <memory>
#include <utility>

#include "common/GObjectRef.h"
#include "common/SignalConnection.h"
#include "extensions/ExtensionResources.h"

namespace korvalin {

namespace {

// Empties the origin's storage in the page it opened, and answers once done.
const std::string& clearingScript() {
    static const std::string script = ExtensionResources::text("origin-data-clearing.js");
    return script;
}

// A page that never loads must not hold the removal up.
constexpr guint giveUpSeconds = 20;

// Keeps itself alive until it has finished; a script call still under way holds it too.
struct Clearing {
    // A cycle on purpose: the signal handlers and the timer get a bare pointer, which stays valid
    // until the idle callback in finish breaks the cycle.
    std::shared_ptr<Clearing> self;
    GObjectRef<WebKitWebView> view;
    std::function<void()> done;
    guint timeout = 0;
    SignalConnection loadChanged;
    SignalConnection loadFailed;
    bool finished = false;
};

void finish(Clearing* clearing) {
    if (clearing->finished) return;
    clearing->finished = true;
    if (clearing->timeout) g_source_remove(clearing->timeout);
    clearing->loadChanged.disconnect();
    clearing->loadFailed.disconnect();
    // The view may be inside one of its own signals: it goes on the next turn.
    g_idle_add_once(
        [](gpointer data) {
            auto clearing = static_cast<Clearing*>(data);
            // Moved to a local so that the object outlives the lines below, even when this is its
            // last owner.
            auto kept = std::move(clearing->self);
            // The view is released before done is called, so the caller can count on this
            // reference being gone.
            clearing->view = {};
            if (clearing->done) std::exchange(clearing->done, {})();
        },
        clearing);
}

void scriptDone(GObject* view, GAsyncResult* result, gpointer data) {
    // Takes back the share allocated for this script call. It keeps the object alive if the timer
    // finished the clearing while the script was still running.
    std::unique_ptr<std::shared_ptr<Clearing>> clearing(static_cast<std::shared_ptr<Clearing>*>(data));
    GError* error = nullptr;
    // The script's value is not needed, only that it ran.
    GObjectRef<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
    // A script that failed ends the clearing like one that succeeded; done is not told which it
    // was.
    g_clear_error(&error);
    finish(clearing->get());
}

}  // namespace

void clearOriginData(const WebViewConfiguration& configuration, const std::string& blankPage,
                     std::function<void()> done) {
    auto owner = std::make_shared<Clearing>();
    auto clearing = owner.get();
    clearing->self = owner;
    clearing->done = std::move(done);
    // A new widget has a floating reference; sinking it gives a full one for adopt to own.
    clearing->view = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "network-session", configuration.session.get(), "settings",
        configuration.settings.get(), "user-content-manager", configuration.userContent.get(), nullptr))));
    WebKitWebView* view = clearing->view.get();
    clearing->loadChanged = SignalConnection(
        view, g_signal_connect(
                  view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                      auto clearing = static_cast<Clearing*>(data);
                      // The signal comes for each stage of a load, and the script needs the
                      // finished page. WebKit reports a failed load as finished too, which the
                      // second test screens out.
                      if (event != WEBKIT_LOAD_FINISHED || clearing->finished) return;
                      webkit_web_view_call_async_javascript_function(view, clearingScript().c_str(), -1, nullptr,
                                                                     nullptr, nullptr, nullptr, scriptDone,
                                                                     new std::shared_ptr<Clearing>(clearing->self));
                  }),
                  clearing));
    clearing->loadFailed = SignalConnection(
        view,
        g_signal_connect(view, "load-failed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) -> gboolean {
                             finish(static_cast<Clearing*>(data));
                             // TRUE stops WebKit's default handler from loading an error page.
                             return TRUE;
                         }),
                         clearing));
    clearing->timeout = g_timeout_add_seconds(
        giveUpSeconds,
        [](gpointer data) -> gboolean {
            auto clearing = static_cast<Clearing*>(data);
            // Returning G_SOURCE_REMOVE already ends this source, so the number is zeroed to keep
            // finish from removing it again.
            clearing->timeout = 0;
            finish(clearing);
            return G_SOURCE_REMOVE;
        },
        clearing);
    // The load starts last, with the handlers and the timer in place, so none of its events is
    // missed.
    webkit_web_view_load_uri(clearing->view.get(), blankPage.c_str());
}

}  // namespace korvalin
