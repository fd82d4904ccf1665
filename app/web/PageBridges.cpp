/*
 * Connects a window's pages with the browser through injected scripts and the messages they post.
 * install puts the scripts and message names on a content manager and marks it; observe then
 * connects the handlers for a tab's view and records it in pages_, where an incoming message finds
 * its tab. Location and notification messages pass through answerBridgeMessage, which adds the tab
 * and site and hands on a reply that can be sent later. A change of profiles or site permissions
 * rebuilds the scripts of the recorded pages.
 */
#include "web/PageBridges.h"

#include "common/GObjectRef.h"
#include "platform/GeoClueLocationProvider.h"
#include "store/Browser.h"
#include "web/InjectedScripts.h"
#include "web/WebGeolocation.h"
#include "web/WebNotifications.h"

namespace korvalin {

namespace {

// Marks a content manager that the bridges filled with their own scripts
// (an extension's pages come with content of their own, left alone).
constexpr const char* ownContentKey = "korvalin-own-user-content";

// Answers one script message exactly once: with null when dropped unanswered.
class ScriptReply {
public:
    // Takes its own references to the reply and the JavaScript context, because the answer can
    // come after the signal handler that received them has returned.
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(GObjectRef<JSCContext>::retain(context)) {}
    // Runs when the last holder lets go, so a page is not left waiting if its callback is dropped.
    // After an earlier send this does nothing.
    ~ScriptReply() { send(nullptr); }
    ScriptReply(const ScriptReply&) = delete;
    ScriptReply& operator=(const ScriptReply&) = delete;

    void send(const nlohmann::json& value) {
        if (!reply_) return;
        // The replace handler swaps invalid UTF-8 for the replacement character; the default one
        // would throw before the answer is sent.
        const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        auto result = GObjectRef<JSCValue>::adopt(jsc_value_new_from_json(context_.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply_, result.get());
        webkit_script_message_reply_unref(reply_);
        // The null pointer marks the reply as used: a second send, or the one in the destructor,
        // returns at once.
        reply_ = nullptr;
    }

private:
    WebKitScriptMessageReply* reply_;
    GObjectRef<JSCContext> context_;
};

// Converts a posted value by way of JSON text. The result is null both when the engine gives no
// text and when the text does not parse; parsing runs with exceptions off, so a failure shows as a
// discarded value.
nlohmann::json messageBody(JSCValue* value) {
    char* text = jsc_value_to_json(value, 0);
    if (!text) return nullptr;
    nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    return body.is_discarded() ? nlohmann::json() : body;
}

}  // namespace

PageBridges::PageBridges(Browser& browser, SitePermissionRequests& permissionRequests, Logger logger,
                         std::unique_ptr<LocationProvider> location, MediaDidChange mediaDidChange,
                         CommittedURL committedURL)
    : browser_(browser),
      permissionRequests_(permissionRequests),
      logger_(std::move(logger)),
      mediaDidChange_(std::move(mediaDidChange)),
      committedURL_(std::move(committedURL)),
      locationProvider_(std::move(location)),
      notifications_(std::make_unique<WebNotifications>(browser, permissionRequests, nullptr, logger_)) {
    // Subscribes last, once the members that the callback reaches through addUserScripts are set
    // up.
    observeScriptDecisions();
}

PageBridges::~PageBridges() {
    // The subscription and the page handlers both call into this object, so they end before
    // anything it owns is torn down.
    scriptDecisionsObservation_.disconnect();
    for (auto& [view, page] : pages_) page.handlers.clear();
    if (mediaEventsScript_) webkit_user_script_unref(mediaEventsScript_);
}

WebGeolocation& PageBridges::geolocation() {
    if (!geolocation_) {
        // A provider given to the constructor wins. Either way it moves into the bridge and leaves
        // locationProvider_ empty, so it is the test on geolocation_ that keeps a later call from
        // making a second one.
        if (!locationProvider_) locationProvider_ = std::make_unique<GeoClueLocationProvider>();
        geolocation_ = std::make_unique<WebGeolocation>(browser_, permissionRequests_, std::move(locationProvider_));
    }
    return *geolocation_;
}

// Has to run before observe, which passes over a content manager without the mark.
void PageBridges::install(WebKitUserContentManager* userContent, const UUID& profileID) {
    // Any value but null would do, as observe only tests that the mark is there.
    g_object_set_data(G_OBJECT(userContent), ownContentKey, GINT_TO_POINTER(1));
    addUserScripts(userContent, profileID);
    // In the browser's own world: page scripts cannot post to them.
    webkit_user_content_manager_register_script_message_handler(userContent, "mediaDidChange", browserScriptWorld);
    webkit_user_content_manager_register_script_message_handler_with_reply(userContent, "geolocation",
                                                                           browserScriptWorld);
    webkit_user_content_manager_register_script_message_handler_with_reply(userContent, "notifications",
                                                                           browserScriptWorld);
}

// Adds four scripts: the media events, the two bridges and the relay. The content manager keeps
// its own reference to each, so the ones made here are released at once; mediaEventsScript_ is
// kept for reuse and released in the destructor.
void PageBridges::addUserScripts(WebKitUserContentManager* userContent, const UUID& profileID) {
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
        webkit_user_script_unref(bridge);
    }
    // Runs in the world where the message names are registered, which the two bridge scripts above
    // are outside of.
    WebKitUserScript* relay = webkit_user_script_new_for_world(
        bridgeRelaySource().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        browserScriptWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(userContent, relay);
    webkit_user_script_unref(relay);
}

void PageBridges::observe(WebKitWebView* view, const UUID& tabID, const UUID& profileID) {
    WebKitUserContentManager* userContent = webkit_web_view_get_user_content_manager(view);
    if (!userContent || !g_object_get_data(G_OBJECT(userContent), ownContentKey)) return;
    // Observing a view again replaces its record: the old handlers go before new ones connect, so
    // one message does not run two sets of them.
    forget(view);
    Page& page = pages_[view];
    page.view = view;
    page.tabID = tabID;
    page.profileID = profileID;
    // The reference keeps the content manager alive while handlers are connected to it. Members
    // are destroyed in reverse order, so the handlers in the same record go first.
    page.userContent = GObjectRef<WebKitUserContentManager>::retain(userContent);
    page.handlers.emplace_back(userContent, g_signal_connect(userContent, "script-message-received::mediaDidChange",
                                                             G_CALLBACK(onMediaMessage), this));
    page.handlers.emplace_back(userContent,
                               g_signal_connect(userContent, "script-message-with-reply-received::geolocation",
                                                G_CALLBACK(onGeolocationMessage), this));
    page.handlers.emplace_back(userContent,
                               g_signal_connect(userContent, "script-message-with-reply-received::notifications",
                                                G_CALLBACK(onNotificationsMessage), this));
}

void PageBridges::forget(WebKitWebView* view) {
    auto found = pages_.find(view);
    // A view that was never recorded, or is already forgotten, is passed over.
    if (found == pages_.end()) return;
    pages_.erase(found);  // with its handlers
}

void PageBridges::observeScriptDecisions() {
    // Not at start: the scripts are made with the decisions of that moment.
    scriptDecisionsObservation_ = browser_.changed.connect([this](BrowserField field) {
        if (field == BrowserField::profiles || field == BrowserField::sitePermissions) reinstallUserScripts();
    });
}

void PageBridges::reinstallUserScripts() {
    for (auto& [view, page] : pages_) {
        // Old scripts go first, or those with outdated decisions would stay beside the new ones.
        // The message names are registered apart from the scripts and remain. A document already
        // loaded has run its scripts, so the new ones take effect with its next load.
        webkit_user_content_manager_remove_all_scripts(page.userContent.get());
        addUserScripts(page.userContent.get(), page.profileID);
    }
}

// Messages name the content manager and not the view, so this searches the records for it. The
// pointer holds only until that view is forgotten.
PageBridges::Page* PageBridges::page(WebKitUserContentManager* userContent) {
    for (auto& [view, each] : pages_)
        if (each.userContent.get() == userContent) return &each;
    return nullptr;
}

void PageBridges::onMediaMessage(WebKitUserContentManager* userContent, JSCValue*, gpointer self) {
    auto* bridges = static_cast<PageBridges*>(self);
    // The message carries no data that is used; its arrival is the news. One from an unrecorded
    // page is dropped.
    if (Page* found = bridges->page(userContent)) bridges->mediaDidChange_(found->view);
}

gboolean PageBridges::onGeolocationMessage(WebKitUserContentManager* userContent, JSCValue* value,
                                           WebKitScriptMessageReply* reply, gpointer self) {
    auto* bridges = static_cast<PageBridges*>(self);
    WebGeolocation& bridge = bridges->geolocation();
    bridges->answerBridgeMessage(
        userContent, value, reply,
        [&bridge](auto tab, auto site, auto body, auto answer) { bridge.receive(tab, site, body, std::move(answer)); },
        "a location request");
    // TRUE tells the engine that the reply is taken care of here, be it now or later.
    return TRUE;
}

gboolean PageBridges::onNotificationsMessage(WebKitUserContentManager* userContent, JSCValue* value,
                                             WebKitScriptMessageReply* reply, gpointer self) {
    auto* bridges = static_cast<PageBridges*>(self);
    WebNotifications& bridge = bridges->notifications();
    bridges->answerBridgeMessage(
        userContent, value, reply,
        [&bridge](auto tab, auto site, auto body, auto answer) { bridge.receive(tab, site, body, std::move(answer)); },
        "a notification request");
    return TRUE;
}

void PageBridges::answerBridgeMessage(WebKitUserContentManager* userContent, JSCValue* value,
                                      WebKitScriptMessageReply* reply, const BridgeReceiver& receive,
                                      const char* what) {
    // The callback given to the receiver shares this object. If the receiver drops the callback or
    // throws, the last reference ends and the page gets null.
    auto held = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
    Page* found = page(userContent);
    // A message from an unrecorded page is still passed on, with neither tab nor site, and the
    // receiver has to deal with that.
    std::optional<UUID> tab = found ? std::optional(found->tabID) : std::nullopt;
    // Answered only for the page the tab last committed, as capture requests are.
    std::optional<std::string> site;
    if (std::optional<URL> committed = found ? committedURL_(found->view) : std::nullopt)
        if (std::optional<std::string_view> host = committed->host()) site = std::string(*host);
    try {
        receive(tab, site, messageBody(value), [held](const nlohmann::json& answer) { held->send(answer); });
    } catch (const std::exception& error) {
        logger_.error("WebViewCache", std::string("Answering ") + what + " failed: " + error.what());
    }
}

bool PageBridges::didClickNotification(const std::optional<std::string>& notificationID, const UUID& tabID,
                                       WebKitWebView* view) {
    // Tested before showTab, so a page's click without a view leaves the current tab as it is.
    if (notificationID && !view) return false;
    // Keeps the view alive through showTab, whatever that does to the tabs' views.
    auto held = view ? GObjectRef<WebKitWebView>::retain(view) : GObjectRef<WebKitWebView>();
    browser_.showTab(tabID);
    if (!notificationID || !held) return true;
    // The ID goes in as an argument, never as script text.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "id", "s", notificationID->c_str());
    // The optional call does nothing in a page that does not define the function.
    constexpr const char* body = "window.__korvalinNotificationClicked?.(id);";
    webkit_web_view_call_async_javascript_function(held.get(), body, -1, g_variant_dict_end(&arguments), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
    return true;
}

}  // namespace korvalin
