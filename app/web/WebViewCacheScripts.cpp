// The scripts the cache injects into its pages, their messages, and the
// rebuild of every page's scripts when stored site decisions change, and
// clicks on the pages' notifications.
#include <nlohmann/json.hpp>

#include "platform/GeoClueLocationProvider.h"
#include "common/GObjectRef.h"
#include "store/Browser.h"
#include "web/InjectedScripts.h"
#include "web/WebGeolocation.h"
#include "web/WebNotifications.h"
#include "web/WebViewCache.h"

namespace korvalin {

namespace {

// Marks a content manager that the cache made and fills with its own scripts
// (an extension's pages come with content of their own, left alone).
constexpr const char* ownContentKey = "korvalin-own-user-content";

// Answers one script message exactly once: with null when dropped unanswered.
class ScriptReply {
public:
    // Holds its own references to the reply and to the context, which the message value only
    // lends: the answer may come long after the signal handler has returned.
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(GObjectRef<JSCContext>::retain(context)) {}
    ~ScriptReply() { send(nullptr); }
    // A copy would answer and unreference the same reply a second time.
    ScriptReply(const ScriptReply&) = delete;
    ScriptReply& operator=(const ScriptReply&) = delete;

    // The first call wins: it clears reply_, so a later call, the destructor's included, does
    // nothing.
    void send(const nlohmann::json& value) {
        if (!reply_) return;
        // The replace handler swaps invalid UTF-8 for the replacement character, where the default
        // one would throw.
        const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        auto result = GObjectRef<JSCValue>::adopt(jsc_value_new_from_json(context_.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply_, result.get());
        webkit_script_message_reply_unref(reply_);
        reply_ = nullptr;
    }

private:
    WebKitScriptMessageReply* reply_;
    GObjectRef<JSCContext> context_;
};

// Gives null both for a value with no JSON form and for text that does not parse, so a receiver
// has one case to handle for an unusable message.
nlohmann::json messageBody(JSCValue* value) {
    char* text = jsc_value_to_json(value, 0);
    if (!text) return nullptr;
    // With exceptions off, a parse error comes back as a discarded value, and g_free below is
    // still reached.
    nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    return body.is_discarded() ? nlohmann::json() : body;
}

}  // namespace

// Makes the bridge on first use. A provider already in locationProvider_ is used in place of
// GeoClue, but it has to be there before the first call: the bridge takes it over, and
// locationProvider_ is empty afterwards.
WebGeolocation& WebViewCache::geolocation() {
    if (!geolocation_) {
        if (!locationProvider_) locationProvider_ = std::make_unique<GeoClueLocationProvider>();
        geolocation_ = std::make_unique<WebGeolocation>(browser_, permissionRequests_, std::move(locationProvider_));
    }
    return *geolocation_;
}

// Marks the manager, then gives it its scripts and message handlers. The handlers are registered
// only here: reinstallUserScripts swaps the scripts and leaves them in place. Their names must
// match the signal details in observeScriptMessages.
void WebViewCache::installUserContent(WebKitUserContentManager* userContent, const UUID& profileID) {
    g_object_set_data(G_OBJECT(userContent), ownContentKey, GINT_TO_POINTER(1));
    addUserScripts(userContent, profileID);
    // In the browser's own world: page scripts cannot post to them.
    webkit_user_content_manager_register_script_message_handler(userContent, "mediaDidChange", browserScriptWorld);
    webkit_user_content_manager_register_script_message_handler_with_reply(userContent, "geolocation",
                                                                           browserScriptWorld);
    webkit_user_content_manager_register_script_message_handler_with_reply(userContent, "notifications",
                                                                           browserScriptWorld);
}

// Adds the whole set without looking for scripts already there, so a manager that has them must be
// emptied first. The media script is the same for every profile and is made once and shared; the
// bridges are made anew on each call, as their source depends on the profile.
void WebViewCache::addUserScripts(WebKitUserContentManager* userContent, const UUID& profileID) {
    if (!mediaEventsScript_)
        mediaEventsScript_ = webkit_user_script_new_for_world(
            mediaEventsSource().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, browserScriptWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(userContent, mediaEventsScript_);
    // The page bridges, in the page's world of the top frame.
    for (const std::string& source : {notifications().script(profileID), geolocation().script(profileID)}) {
        WebKitUserScript* bridge =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(userContent, bridge);
        // The manager holds its own reference once the script is added, so the one from the
        // constructor is given back.
        webkit_user_script_unref(bridge);
    }
    // The message handlers exist only in the browser's world, which the bridges in the page's
    // world cannot reach; this script runs on the side that can post.
    WebKitUserScript* relay = webkit_user_script_new_for_world(
        bridgeRelaySource().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        browserScriptWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(userContent, relay);
    webkit_user_script_unref(relay);
}

// Entries whose manager lacks the mark get no userContent and no handlers. That empty field is
// what makes reinstallUserScripts pass over them.
void WebViewCache::observeScriptMessages(Entry& entry) {
    WebKitUserContentManager* userContent = webkit_web_view_get_user_content_manager(entry.webView.get());
    if (!userContent || !g_object_get_data(G_OBJECT(userContent), ownContentKey)) return;
    entry.userContent = GObjectRef<WebKitUserContentManager>::retain(userContent);
    // The handler IDs are kept with the entry because the handlers carry a bare pointer to this
    // cache and have to be disconnected before it goes.
    entry.messageHandlers.push_back(g_signal_connect(userContent, "script-message-received::mediaDidChange",
                                                     G_CALLBACK(onMediaMessage), this));
    entry.messageHandlers.push_back(g_signal_connect(
        userContent, "script-message-with-reply-received::geolocation", G_CALLBACK(onGeolocationMessage), this));
    entry.messageHandlers.push_back(g_signal_connect(
        userContent, "script-message-with-reply-received::notifications", G_CALLBACK(onNotificationsMessage), this));
}

void WebViewCache::observeScriptDecisions() {
    // Not at start: the scripts are made with the decisions of that moment.
    scriptDecisionsObservation_ = browser_.changed.connect([this](BrowserField field) {
        if (field == BrowserField::profiles || field == BrowserField::sitePermissions) reinstallUserScripts();
    });
}

// Gives each page's manager scripts made from the current decisions. They are injected at document
// start, so a document already loaded keeps what it was given until the next load.
void WebViewCache::reinstallUserScripts() {
    for (auto& [id, entry] : entries_) {
        if (!entry.userContent) continue;
        // Without this the old scripts would stay and run beside the new ones.
        webkit_user_content_manager_remove_all_scripts(entry.userContent.get());
        addUserScripts(entry.userContent.get(), entry.profileID);
    }
}

// The signals hand over the content manager and not the view, so the entry is found by comparing
// managers. The pointer leads into entries_ and must not be kept across a change to it.
WebViewCache::Entry* WebViewCache::entry(WebKitUserContentManager* userContent) {
    for (auto& [id, each] : entries_)
        if (each.userContent.get() == userContent) return &each;
    return nullptr;
}

// The message body is not read: its arrival is the news, and reportMedia is given the view.
void WebViewCache::onMediaMessage(WebKitUserContentManager* userContent, JSCValue*, gpointer self) {
    auto* cache = static_cast<WebViewCache*>(self);
    if (Entry* found = cache->entry(userContent)) cache->reportMedia(found->webView.get());
}

gboolean WebViewCache::onGeolocationMessage(WebKitUserContentManager* userContent, JSCValue* value,
                                            WebKitScriptMessageReply* reply, gpointer self) {
    auto* cache = static_cast<WebViewCache*>(self);
    WebGeolocation& bridge = cache->geolocation();
    cache->answerBridgeMessage(
        userContent, value, reply,
        [&bridge](auto tab, auto site, auto body, auto answer) { bridge.receive(tab, site, body, std::move(answer)); },
        "a location request");
    // TRUE tells WebKit that the reply is taken care of, even if it comes later. ScriptReply makes
    // that hold when the receiver fails or drops its answer.
    return TRUE;
}

gboolean WebViewCache::onNotificationsMessage(WebKitUserContentManager* userContent, JSCValue* value,
                                              WebKitScriptMessageReply* reply, gpointer self) {
    auto* cache = static_cast<WebViewCache*>(self);
    WebNotifications& bridge = cache->notifications();
    cache->answerBridgeMessage(
        userContent, value, reply,
        [&bridge](auto tab, auto site, auto body, auto answer) { bridge.receive(tab, site, body, std::move(answer)); },
        "a notification request");
    return TRUE;
}

// Works out the tab and site from the cache's own entry rather than from the message, then hands
// the body to the bridge with a callback for the answer. A manager without an entry still reaches
// the bridge, with neither tab nor site.
void WebViewCache::answerBridgeMessage(WebKitUserContentManager* userContent, JSCValue* value,
                                       WebKitScriptMessageReply* reply, const BridgeReceiver& receive,
                                       const char* what) {
    // Shared, because the answer callback may be copied while ScriptReply may not. When the last
    // holder lets go without answering, the page gets null.
    auto held = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
    Entry* found = entry(userContent);
    std::optional<UUID> tab = found ? tabID(found->webView.get()) : std::nullopt;
    // Answered only for the page the tab last committed, as capture requests are.
    std::optional<std::string> site;
    // A tab that has committed nothing, or a page whose URL has no host, leaves site empty.
    if (found && found->committedURL)
        if (std::optional<std::string_view> host = found->committedURL->host()) site = std::string(*host);
    try {
        receive(tab, site, messageBody(value), [held](const nlohmann::json& answer) { held->send(answer); });
    } catch (const std::exception& error) {
        // The exception must not travel into WebKit's C code. The page still gets its null once
        // the callback's copies are gone.
        logger_.error("WebViewCache", std::string("Answering ") + what + " failed: " + error.what());
    }
}

void WebViewCache::setNotificationCenter(NotificationCenter* center) {
    notifications_->setCenter(center);
}

// Returns false only when a particular notification was clicked and its tab has no view left to
// tell. Without an ID it just shows the tab, view or not.
bool WebViewCache::didClickNotification(const std::optional<std::string>& notificationID, const UUID& tabID) {
    auto found = entries_.find(tabID);
    if (notificationID && found == entries_.end()) return false;
    // Holds a reference of its own, as showTab may change entries_ and make the iterator invalid.
    GObjectRef<WebKitWebView> view = found != entries_.end() ? found->second.webView : GObjectRef<WebKitWebView>();
    browser_.showTab(tabID);
    if (!notificationID || !view) return true;
    // The ID goes in as an argument, never as script text.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "id", "s", notificationID->c_str());
    constexpr const char* body = "window.__korvalinNotificationClicked?.(id);";
    // Runs in the page's own world, as no world name is given. The ?. in the body makes it do
    // nothing on a page that has not defined the function.
    webkit_web_view_call_async_javascript_function(view.get(), body, -1, g_variant_dict_end(&arguments), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
    return true;
}

}  // namespace korvalin
