/*
 * Runs one loaded extension on WebKit: it registers the extension with the message bridge and the
 * extension scheme, prepares its views and keeps its background going. Each view's content manager
 * gets a token of its own, and a page's message passes to the bridge only with that token; the
 * bridge hands calls back to handleCall(), which offers them to one API handler after another. The
 * background starts on demand, may be stopped or end by itself, and is started again through
 * callbacks left with the bridge. Managers and views are kept as bare pointers followed by weak
 * references, which stop() must take back before the context goes.
 */
#include "extensions/engine/WebKitContext.h"

#include <algorithm>
#include <cstdio>

#include "base/AsciiCase.h"
#include "base/Error.h"
#include "common/SignalConnection.h"
#include "common/UserGestureGate.h"
#include "extensions/ContentSecurityPolicy.h"
#include "extensions/HostAccess.h"
#include "extensions/engine/BackgroundHost.h"
#include "extensions/engine/ChromeAPIScript.h"
#include "extensions/engine/ContentScripts.h"
#include "extensions/engine/ContextMenus.h"
#include "extensions/engine/ExtensionProcesses.h"
#include "extensions/engine/ExtensionScheme.h"
#include "extensions/engine/OriginDataClearing.h"
#include "extensions/engine/RandomToken.h"
#include "extensions/engine/ScriptReply.h"
#include "extensions/engine/ServiceAPIs.h"
#include "extensions/engine/StorageAPI.h"
#include "extensions/engine/TabRegistry.h"
#include "extensions/engine/TabsAPI.h"
#include "extensions/engine/WebKitActions.h"
#include "extensions/engine/WorkerLifetime.h"

namespace korvalin {

namespace {

using Json = nlohmann::json;
// The signal connected in configuration() spells this name out again after its "::". The two must
// stay equal, or messages from pages no longer reach onPageMessage().
constexpr const char* pageHandler = "korvalinExtension";

// GLib returns a newly allocated string, which is copied and freed here. Quotes, ampersands and
// angle brackets are escaped, so a file name that contains one stays inside its attribute in the
// generated page.
std::string escapedAttribute(const std::string& text) {
    char* escaped = g_markup_escape_text(text.c_str(), -1);
    std::string result(escaped);
    g_free(escaped);
    return result;
}

}  // namespace

// One content manager of an own view, watched without being kept alive.
struct WebKitContext::PageManager {
    // Not owned: managerGone() removes the entry when the manager goes away.
    WebKitUserContentManager* manager;
    // What a message from this manager has to carry in its "t" field.
    std::string token;
    Bridge::Kind kind;
    SignalConnection handler;
};

// The initialisers build on members set before them: baseURL_ reads host_, and commands_ reads
// extension_, whose parameter has already been moved from. The declarations must keep that order.
// The host is the lowercase form of the id, and baseURL_ ends in a slash, which the code that
// appends paths relies on.
WebKitContext::WebKitContext(std::shared_ptr<WebKitExtension> extension, const UUID& id, std::string uniqueID,
                             ProfileServices& services)
    : extension_(std::move(extension)),
      id_(id),
      uniqueID_(std::move(uniqueID)),
      host_(asciiLowercase(id.string())),
      baseURL_(std::string(ExtensionScheme::scheme) + "://" + host_ + "/"),
      services_(services),
      commands_(WebKitCommand::commands(*extension_->manifest())),
      serviceAPIs_(std::make_unique<ServiceAPIs>(*this, services)),
      storageAPI_(std::make_unique<StorageAPI>(*this, services)) {
    // A grant reaches the servers the extension's own pages may fetch.
    access_ = std::make_unique<AccessAPIs>(*this, services_, [this] {
        for (WebKitWebView* view : ownViews_) setCORSAllowList(view);
    });
    // Without an action in the manifest actions_ stays null, so every use of it checks first;
    // action() then returns null and calls to the action APIs are rejected.
    if (const auto& action = extension_->manifest()->action) {
        // An action without icons of its own shows the extension's.
        ExtensionManifest::Action defaults = *action;
        if (defaults.icons.empty()) defaults.icons = extension_->manifest()->icons;
        actions_ = std::make_shared<WebKitActions>(*this, services_, defaults);
    }
}

// Does nothing more if stop() has already run. The weak links given to callbacks no longer lock at
// this point, so nothing that fires during the teardown comes back in through them.
WebKitContext::~WebKitContext() { stop(); }

// The unknown state is kept as the absence of an entry, so permissions_ holds decided states only
// and permissionStatus() reports unknown for whatever it does not find.
void WebKitContext::setPermissionStatus(const Extension::Permission& permission, engine::PermissionState state) {
    if (state == engine::PermissionState::unknown) {
        permissions_.erase(permission);
    } else {
        permissions_[permission] = state;
    }
}

engine::PermissionState WebKitContext::permissionStatus(const Extension::Permission& permission) const {
    auto found = permissions_.find(permission);
    return found == permissions_.end() ? engine::PermissionState::unknown : found->second;
}

// Permissions that are not about sites have no text to parse and are passed over, as are texts
// that do not parse as a match pattern. Only an exact match of the state counts.
std::vector<MatchPattern> WebKitContext::patterns(engine::PermissionState wanted) const {
    std::vector<MatchPattern> result;
    for (const auto& [permission, state] : permissions_) {
        auto text = permission.sitesMatching();
        if (!text || state != wanted) continue;
        if (auto pattern = MatchPattern::parse(*text)) result.push_back(*pattern);
    }
    return result;
}

std::vector<MatchPattern> WebKitContext::grantedPatterns() const {
    return patterns(engine::PermissionState::grantedExplicitly);
}

std::vector<MatchPattern> WebKitContext::deniedPatterns() const {
    return patterns(engine::PermissionState::deniedExplicitly);
}

bool WebKitContext::mayReach(std::string_view url) const {
    return hostAccess(url, grantedPatterns(), {}, deniedPatterns()) == HostAccess::granted;
}

// True for an address under either spelling of the extension scheme whose host is neither of this
// extension's two names. Web addresses, and others with a different scheme, give false.
bool WebKitContext::isOtherExtensionsPage(std::string_view url) const {
    for (std::string_view scheme : {ExtensionScheme::scheme, ExtensionScheme::writtenScheme}) {
        // The length is tested first so that both substr() calls stay in range. Asking for "://"
        // right after the scheme keeps out a longer scheme that merely begins with the same
        // letters.
        if (url.size() <= scheme.size() + 3 || !url.starts_with(scheme) || url.substr(scheme.size(), 3) != "://")
            continue;
        auto rest = url.substr(scheme.size() + 3);
        // The host ends at the first slash, question mark or hash; with none of them the whole
        // rest is the host. It is lowercased because host_ is.
        auto host = asciiLowercase(rest.substr(0, rest.find_first_of("/?#")));
        return host != host_ && host != asciiLowercase(uniqueID_);
    }
    return false;
}

std::vector<std::string> WebKitContext::corsAllowList() const {
    std::vector<std::string> result;
    for (const auto& pattern : grantedPatterns()) {
        for (const auto& form : pattern.allowListForms()) {
            if (form.starts_with("*://")) {
                result.push_back("http" + form.substr(1));
                result.push_back("https" + form.substr(1));
            } else if (!form.starts_with("file:")) {
                result.push_back(form);
            }
        }
    }
    return result;
}

std::optional<std::string> WebKitContext::optionsPageURL() const {
    const auto& page = extension_->manifest()->optionsPage;
    if (!page) return std::nullopt;
    // baseURL_ already ends in a slash, so "/options.html" and "options.html" give the same
    // address.
    return baseURL_ + (page->starts_with("/") ? page->substr(1) : *page);
}

// Makes the extension reachable; a second call without a stop() between does nothing. It needs the
// context to be owned by a shared_ptr already, as weak_from_this() would give an empty link
// otherwise, so it cannot be moved into the constructor. The bridge gets a weak link, while the
// scheme's callbacks hold a bare pointer and depend on stop() removing them.
void WebKitContext::start() {
    if (started_) return;
    started_ = true;
    std::weak_ptr<WebKitContext> weak = weak_from_this();
    services_.bridge.addExtension(
        uniqueID_,
        [weak](const Bridge::Call& call, Bridge::Reply reply) {
            if (auto self = weak.lock()) {
                self->handleCall(call, std::move(reply));
            } else {
                reply.reject("The extension is not loaded.");
            }
        },
        extension_->hasBackgroundContent());
    ExtensionScheme::of(webkit_web_context_get_default())
        .add(host_, ExtensionScheme::Package{
                        asciiLowercase(uniqueID_),
                        extension_->root(),
                        extension_->manifest(),
                        [this](WebKitWebView* view) { return isOwnView(view); },
                        [this](const std::string& name) -> std::optional<std::string> {
                            auto page = generatedPage(name);
                            if (page.empty()) return std::nullopt;
                            return page;
                        },
                        [this](WebKitWebView* view) { return contentSecurityPolicy(view); },
                        services_.session,
                        [this, rest = std::string()]() mutable {
                            // Built at the first request and then kept inside the callback, so
                            // later requests get the same text until the extension is removed from
                            // the scheme.
                            if (rest.empty()) rest = ContentScripts::apiRest(*this);
                            return rest;
                        },
                    });
    serviceAPIs_->start();
}

// Undoes start() and ends the background. The scheme and the bridge are told to forget the
// extension while this object is still whole, because the scheme's callbacks point straight at it.
void WebKitContext::stop() {
    if (!started_) return;
    // Cleared before anything is taken down: stopWorker() and backgroundEnded() return at once
    // when it is false, so an end reported during the teardown neither logs nor starts the
    // background again.
    started_ = false;
    serviceAPIs_->stop();
    if (actions_) actions_->closePopups();
    workerLifetime_.reset();
    background_.reset();
    ExtensionScheme::of(webkit_web_context_get_default()).remove(host_);
    services_.bridge.removeExtension(uniqueID_);
    // A manager or a view can outlive this context, since others hold references to it. Its weak
    // notification would then be called with a pointer to a context that is gone, so each one is
    // withdrawn before the lists are emptied.
    for (auto& [manager, page] : managers_) g_object_weak_unref(G_OBJECT(manager), &WebKitContext::managerGone, this);
    managers_.clear();  // with their handlers
    for (WebKitWebView* view : ownViews_) g_object_weak_unref(G_OBJECT(view), &WebKitContext::ownViewGone, this);
    ownViews_.clear();
}

// The part of the script's settings that differs between views. The handler is the name the script
// posts its messages to, and the token is what proves them to onPageMessage().
Json WebKitContext::scriptConfiguration(const std::string& token, Bridge::Kind kind, const char* handler) const {
    Json configuration = {
        {"handler", handler},
        {"token", token},
        {"kind", kind == Bridge::Kind::background ? "background" : "page"},
        {"id", uniqueID_},
        {"baseURL", baseURL_},
    };
    // Only the background learns the nonce, and only when startBackground() has made one, which it
    // does for classic service workers.
    if (kind == Bridge::Kind::background && !backgroundNonce_.empty()) configuration["nonce"] = backgroundNonce_;
    return configuration;
}

// The part that is equal for each view of the extension, kept apart so that configuration() can
// build one script from it and use that again. Without a locale in the messages the language is
// given as "en".
Json WebKitContext::sharedConfiguration() const {
    const auto& manifest = *extension_->manifest();
    return {
        {"manifest", manifest.json},
        {"messages", manifest.messages.scriptTable()},
        {"uiLanguage", manifest.messages.locale().empty() ? "en" : manifest.messages.locale()},
    };
}

// Joins both parts into one text, the shared one first, in the order configuration() adds them to
// a manager. Handler and token come from the caller, so no entry is made in managers_ here.
std::string WebKitContext::framedPageScript(const char* handler, const std::string& token) const {
    return chromeAPISharedScript(sharedConfiguration()) +
           chromeAPIScript(scriptConfiguration(token, Bridge::Kind::page, handler));
}

WebViewConfiguration WebKitContext::configuration() { return configuration(Bridge::Kind::page); }

// Prepares everything a view needs before it is made: a content manager with the API scripts and
// message handler, the settings and the network session. Each call makes a new manager with a new
// token, so one configuration is meant for one view. The kind is remembered with the token and
// later decides what messages from that view count as.
WebViewConfiguration WebKitContext::configuration(Bridge::Kind kind) {
    auto manager = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto token = randomToken();
    // The token reaches only frames of the extension's own origin.
    std::string ownFrames = baseURL_ + "*";
    const char* allow[] = {ownFrames.c_str(), nullptr};
    // The shared script carries the whole manifest and message table, so it is made once and the
    // same object is added to each later manager.
    if (!sharedScript_) {
        sharedScript_.reset(webkit_user_script_new(chromeAPISharedScript(sharedConfiguration()).c_str(),
                                                   WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr),
                            webkit_user_script_unref);
    }
    webkit_user_content_manager_add_script(manager.get(), sharedScript_.get());
    auto source = chromeAPIScript(scriptConfiguration(token, kind, pageHandler));
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(manager.get(), script);
    // The manager holds its own reference from here on, so ours is given back.
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), pageHandler, nullptr);
    SignalConnection handler(manager.get(),
                             g_signal_connect(manager.get(), "script-message-with-reply-received::korvalinExtension",
                                              G_CALLBACK(&WebKitContext::onPageMessage), this));
    // Entered here, before any view can load a page with this manager: onPageMessage() denies
    // messages from managers that have no entry.
    managers_[manager.get()] =
        std::make_unique<PageManager>(PageManager{manager.get(), token, kind, std::move(handler)});
    // Without this the entry would outlast its manager, and a later object at the same address
    // would be taken for one of the extension's own.
    g_object_weak_ref(G_OBJECT(manager.get()), &WebKitContext::managerGone, this);

    auto settings = GObjectRef<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), inspectable_);
    // A background is never drawn: without compositing its process sets up no
    // graphics context, which costs memory and start-up time for nothing.
    if (kind == Bridge::Kind::background)
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return WebViewConfiguration{GObjectRef<WebKitNetworkSession>::retain(services_.session), settings, manager,
                                baseURL_};
}

// Called while the manager is being disposed, so its address is only passed on and used as a key.
// GObject drops the weak reference itself, and with the entry erased stop() will not try to
// withdraw it a second time.
void WebKitContext::managerGone(gpointer self, GObject* gone) {
    // The view closed: its contexts end with it.
    auto context = static_cast<WebKitContext*>(self);
    auto manager = reinterpret_cast<WebKitUserContentManager*>(gone);
    context->services_.bridge.dropView(manager);
    context->managers_.erase(manager);
}

// A view is recognised by its content manager, not by ownViews_, so this holds for any view made
// from configuration(), including one that adoptView() has not seen.
bool WebKitContext::isOwnView(WebKitWebView* view) const {
    return view && managers_.count(webkit_web_view_get_user_content_manager(view)) > 0;
}

namespace {

// A view's signals reach the context only while it is alive.
using ContextLink = std::weak_ptr<WebKitContext>;

// Runs a trivial script in the view: `answered` once it has run, which waits for any script running there.
void probeScript(WebKitWebView* view, std::function<void()> answered) {
    // The C callback takes a single pointer, so the function travels on the heap and a unique_ptr
    // picks it up on arrival, which frees it on success and failure alike. If the script fails,
    // `answered` is not called: the caller notices that only by the silence.
    webkit_web_view_evaluate_javascript(
        view, "0", -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void()>> answered(static_cast<std::function<void()>*>(data));
            GError* error = nullptr;
            if (auto value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
                g_object_unref(value);
                (*answered)();
            }
            g_clear_error(&error);
        },
        new std::function<void()>(std::move(answered)));
}

// Does nothing when the request has no address or the browser gave no way to open tabs.
void openInTab(WebKitNavigationAction* action, const std::function<void(const std::string&)>& open) {
    auto request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri && *uri && open) open(uri);
}

}  // namespace

// To be called for a view made from configuration(), before it loads anything, so that the allow
// list and the link handling are in place for its first page. The view is not kept alive by this.
void WebKitContext::adoptView(WebKitWebView* view) {
    setCORSAllowList(view);
    // Kept to follow later grants.
    ownViews_.push_back(view);
    g_object_weak_ref(G_OBJECT(view), &WebKitContext::ownViewGone, this);

    // As from a web page, one press or key of the user opens at most one tab.
    UserGestureGate::watch(view);
    // A view may outlive the context, so each signal handler gets a weak link of its own on the
    // heap, and GLib calls this to delete it when the handler is disconnected.
    auto destroyLink = [](gpointer data, GClosure*) { delete static_cast<ContextLink*>(data); };
    // Clicked links that leave the extension open as tabs; the view stays on its pages.
    g_signal_connect_data(
        view, "decide-policy",
        G_CALLBACK(+[](WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) -> gboolean {
            auto self = static_cast<ContextLink*>(data)->lock();
            // FALSE leaves the decision to WebKit's default; new windows are dealt with in the
            // "create" handler below.
            if (!self || type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
            auto action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            auto request = webkit_navigation_action_get_request(action);
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            // Only a clicked link to an address outside baseURL_ is taken over. Reloads,
            // navigations by script and links to the extension's own pages go on in the view.
            if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || !uri ||
                std::string_view(uri).starts_with(self->baseURL()))
                return FALSE;
            if (UserGestureGate::take(view)) openInTab(action, self->services_.openTab);
            // Ignored even when the user's gesture was already used up: then no tab opens, but the
            // view still does not leave its page.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }),
        new ContextLink(weak_from_this()), destroyLink, GConnectFlags(0));
    g_signal_connect_data(
        view, "create",
        G_CALLBACK(+[](WebKitWebView* view, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
            // A new window's page opens as a tab instead: the engine makes no window.
            auto self = static_cast<ContextLink*>(data)->lock();
            if (self && UserGestureGate::take(view)) openInTab(action, self->services_.openTab);
            return nullptr;
        }),
        new ContextLink(weak_from_this()), destroyLink, GConnectFlags(0));
}

void WebKitContext::ownViewGone(gpointer self, GObject* gone) {
    std::erase(static_cast<WebKitContext*>(self)->ownViews_, reinterpret_cast<WebKitWebView*>(gone));
}

// Each call replaces the view's former list, so the full list is built every time. The pointers
// borrow the strings in `list`, which must live until the call returns, and the array ends with a
// null as the C interface expects. With no grants null is passed, which leaves no list.
void WebKitContext::setCORSAllowList(WebKitWebView* view) const {
    auto list = corsAllowList();
    std::vector<const char*> pointers;
    for (const auto& entry : list) pointers.push_back(entry.c_str());
    pointers.push_back(nullptr);
    webkit_web_view_set_cors_allowlist(view, list.empty() ? nullptr : pointers.data());
}

// Entry point for messages from the extension's own views. The answer may come long after this
// returns, so the work is done in a callback that holds only a weak link and looks everything up
// again when it runs.
gboolean WebKitContext::onPageMessage(WebKitUserContentManager* manager, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self) {
    auto context = static_cast<WebKitContext*>(self);
    takeScriptMessage(context->services_.bridge, manager, value, reply,
                      [weak = context->weak_from_this(), manager](Json message, Bridge::Reply answer) {
                          auto context = weak.lock();
                          if (!context) return;  // the unanswered reply refuses the message
                          // The manager may have gone by now. In the test below is_object() has to
                          // come before value(), which throws for anything but an object; a
                          // missing "t" becomes null there, and null never equals the token's
                          // text.
                          auto found = context->managers_.find(manager);
                          // Foreign frames in an extension view reach this handler too: only the token tells them
                          // apart.
                          if (found == context->managers_.end() || !message.is_object() ||
                              message.value("t", Json()) != Json(found->second->token)) {
                              answer.reject("Denied.");
                              return;
                          }
                          // The extension's id and the view's kind come from the entry made in
                          // configuration(), not from the message, so a page cannot pass itself
                          // off as the background.
                          context->services_.bridge.receive(
                              Bridge::Sender{context->uniqueID_, found->second->kind, manager}, std::move(message),
                              std::move(answer));
                      });
    // TRUE tells WebKit that the message is handled here and that its reply follows.
    return TRUE;
}

// Text of the pages that exist in no package; an empty result means there is no such page, and the
// callback made in start() turns it into nullopt. A background that is a page of the package is
// loaded from its own address, so nothing is generated for it.
std::string WebKitContext::generatedPage(const std::string& name) const {
    if (name == "blank.html") return "<!doctype html><meta charset=\"utf-8\">\n";
    if (name != "background.html") return "";
    const auto& background = extension_->manifest()->background;
    if (!background || background->kind == ExtensionManifest::Background::Kind::page) return "";
    std::vector<std::string> scripts = background->kind == ExtensionManifest::Background::Kind::scripts
                                           ? background->scripts
                                           : std::vector<std::string>{background->serviceWorker};
    // Relative addresses in the scripts resolve as they would for the worker's own file.
    auto base = background->kind == ExtensionManifest::Background::Kind::serviceWorker ? scripts.front() : "";
    // A worker at "/js/sw.js" gives the base address "/js/sw.js", against which "util.js" resolves
    // to "/js/util.js". For a list of scripts the base is just "/".
    if (base.starts_with("/")) base.erase(0, 1);
    std::string page = "<!doctype html>\n<meta charset=\"utf-8\">\n<base href=\"/" + escapedAttribute(base) + "\">\n";
    for (auto script : scripts) {
        // One leading slash is cut and one is put back below, so "bg.js" and "/bg.js" both load
        // from the root of the package. The tags follow the manifest's order, in which the scripts
        // then run.
        if (script.starts_with("/")) script.erase(0, 1);
        page += std::string("<script") + (background->isModule ? " type=\"module\"" : "") + " src=\"/" +
                escapedAttribute(script) + "\"></script>\n";
    }
    return page;
}

// Only the running background's view gets the policy with the nonce; other pages of the extension
// get the manifest's policy as it is. The view is compared with background_, so that has to be set
// before the page loads.
std::string WebKitContext::contentSecurityPolicy(WebKitWebView* view) const {
    const auto& policy = extension_->manifest()->contentSecurityPolicy;
    if (background_ && view == background_->view() && !backgroundNonce_.empty())
        return contentSecurityPolicyWithNonce(policy, backgroundNonce_);
    return policy;
}

bool WebKitContext::hasServiceWorker() const {
    const auto& background = extension_->manifest()->background;
    return background && background->kind == ExtensionManifest::Background::Kind::serviceWorker;
}

// Starts the background unless there is none, it already runs, the extension is stopped or the
// background was given up. A worker that was stopped for idleness is started again here too. The
// callback receives nullopt when the background is ready and a text otherwise; without a callback
// nothing is waited for.
void WebKitContext::loadBackgroundContent(engine::Completion done) {
    if (extension_->manifest()->background && !background_ && started_ && !backgroundEnded_) startBackground();
    if (!done) return;
    // A failed background stays failed until the extension is loaded again; callers go on without it.
    std::weak_ptr<WebKitContext> weak = weak_from_this();
    services_.bridge.whenBackgroundReady(uniqueID_, [weak, done = std::move(done)] {
        auto self = weak.lock();
        done(self ? self->backgroundError_ : std::optional<std::string>("The extension is not loaded."));
    });
}

// Expects a manifest with a background and none running: loadBackgroundContent() checks for both,
// and startBackgroundSoon() is queued only after one has run. The nonce is made anew at each start
// and must exist before configuration() is called, which writes it into the script's settings.
void WebKitContext::startBackground() {
    const auto& background = extension_->manifest()->background;
    // Classic workers import scripts as inline scripts, which only this nonce lets run.
    if (background->kind == ExtensionManifest::Background::Kind::serviceWorker && !background->isModule)
        backgroundNonce_ = randomToken();
    // A page such as "/bg.html" becomes baseURL_ followed by "bg.html". The generated prefix loses
    // its first character for the same reason: baseURL_ brings the slash.
    std::string url = background->kind == ExtensionManifest::Background::Kind::page
                          ? baseURL_ + (background->page.starts_with("/") ? background->page.substr(1)
                                                                          : background->page)
                          : baseURL_ + std::string(ExtensionScheme::generatedPrefix).substr(1) + "background.html";
    std::weak_ptr<WebKitContext> weak = weak_from_this();
    // False until the bridge reports the start. backgroundEnded() reads it to tell a worker that
    // died while starting from one that was already serving events.
    backgroundReady_ = false;
    background_ = std::make_unique<BackgroundHost>(
        configuration(Bridge::Kind::background),
        [weak](const std::string& reason) {
            auto self = weak.lock();
            // Only the first failure is kept and passed on to the bridge.
            if (!self || self->backgroundError_) return;
            self->backgroundError_ = reason;
            self->services_.bridge.backgroundFailed(self->uniqueID_);
        },
        [weak](const BackgroundHost::End& end) {
            if (auto self = weak.lock()) self->backgroundEnded(end);
        },
        services_.processes);
    adoptView(background_->view());
    // Loaded last: contentSecurityPolicy() finds the nonce only once background_ is set, and
    // adoptView() has to have prepared the view.
    background_->load(url);
    services_.bridge.whenBackgroundStarts(uniqueID_, [weak] {
        auto self = weak.lock();
        // The background may have failed or been dropped since this callback was left with the
        // bridge.
        if (!self || self->backgroundError_ || !self->background_) return;
        self->backgroundReady_ = true;
        // Install and start-up events come once per load, not at each wake of a worker.
        if (!self->installEventsSent_) self->sendInstallEvents();
        self->installEventsSent_ = true;
        // Background pages keep running; only service workers are watched and stopped.
        if (!self->hasServiceWorker()) return;
        // Made at the first start and kept through later ones, with watch() called again each
        // time. Its callbacks reach the worker through the context, so they work on whichever
        // background is current and do nothing once the context is gone.
        if (!self->workerLifetime_) {
            self->workerLifetime_ = std::make_unique<WorkerLifetime>(
                self->services_.workerIdleTime, self->services_.workerAnswerTime,
                WorkerLifetime::Worker{[weak] {
                                           auto self = weak.lock();
                                           return self ? self->services_.bridge.backgroundIdleSince(self->uniqueID_)
                                                       : std::nullopt;
                                       },
                                       [weak] {
                                           auto self = weak.lock();
                                           return self ? self->services_.bridge.backgroundOwesSince(self->uniqueID_)
                                                       : std::nullopt;
                                       },
                                       [weak](std::function<void()> answered) {
                                           // With no background there is nothing to probe, and
                                           // `answered` is dropped without being called.
                                           auto self = weak.lock();
                                           if (self && self->background_)
                                               probeScript(self->background_->view(), std::move(answered));
                                       },
                                       [weak](const std::optional<std::string>& reason, bool inScript) {
                                           if (auto self = weak.lock()) self->stopWorker(reason, inScript);
                                       }});
        }
        self->workerLifetime_->watch();
    });
}

// Puts the start off to an idle turn of the main loop, because the callers are in the middle of a
// bridge callback or of dropping the old background.
void WebKitContext::startBackgroundSoon() {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) -> gboolean {
            auto self = static_cast<ContextLink*>(data)->lock();
            // Checked again when the turn comes: the extension may have been stopped meanwhile, or
            // another call may have started the background. Two queued starts thus make only one
            // background.
            if (self && self->started_ && !self->background_ && !self->backgroundEnded_ && !self->backgroundError_)
                self->startBackground();
            return G_SOURCE_REMOVE;
        },
        new ContextLink(weak_from_this()), [](gpointer data) { delete static_cast<ContextLink*>(data); });
}

// Ends the worker but leaves it able to wake. A reason is given when something went wrong and is
// logged; without one the stop is routine and silent. With `inScript` the web process is ended
// too.
void WebKitContext::stopWorker(const std::optional<std::string>& reason, bool inScript) {
    if (!background_ || !started_ || backgroundEnded_) return;
    if (reason)
        services_.log.log(
            LogLevel::warning, "WebExtensions",
            "Stopped the service worker of extension " + uniqueID_ + ": " + *reason +
                (inScript && services_.processes ? "; its web process is ended with every background in it." : "."));
    std::weak_ptr<WebKitContext> weak = weak_from_this();
    // Left with the bridge before the worker's contexts are dropped, so that the bridge already
    // knows how to start the worker again.
    services_.bridge.backgroundStopped(uniqueID_, [weak] {
        if (auto self = weak.lock()) self->startBackgroundSoon();
    });
    // Its contexts end now; the view's content manager goes with the view.
    auto view = GObjectRef<WebKitWebView>::retain(background_->view());
    services_.bridge.dropView(webkit_web_view_get_user_content_manager(view.get()));
    background_.reset();
    if (!inScript) return;
    // A worker stuck in script keeps its process spinning and every background
    // sharing it frozen: the process ends, as after a crash. One that only owes
    // an answer goes alone.
    if (services_.processes) {
        services_.processes->end("its web process was ended because the service worker of extension " + uniqueID_ +
                                 " was stuck in one task");
    } else {
        webkit_web_view_terminate_web_process(view.get());
    }
}

WebKitWebView* WebKitContext::backgroundView() const { return background_ ? background_->view() : nullptr; }

// Handles an end the worker or page did not get from stopWorker(). Three outcomes are possible: it
// is given up, loaded again at once, or left until its next event.
void WebKitContext::backgroundEnded(const BackgroundHost::End& end) {
    if (!background_ || !started_) return;
    // The worker it was timing is gone; the next start calls watch() again.
    if (workerLifetime_) workerLifetime_->cancel();
    // A background whose process keeps ending (one that fills its memory as it starts, say)
    // would take the others along each time: after a few ends it stays ended.
    constexpr std::size_t mostEnds = 3;
    constexpr auto endsWithin = std::chrono::minutes(10);
    const auto now = std::chrono::steady_clock::now();
    // Ends at minutes 0, 4 and 9 are all still counted at the third, which gives up. With ends at
    // 0, 4 and 11 the first has dropped out by then, two are left and the background may go on.
    std::erase_if(backgroundEnds_, [&](auto when) { return now - when > endsWithin; });
    backgroundEnds_.push_back(now);
    const bool givenUp = backgroundEnds_.size() >= mostEnds;
    const bool worker = hasServiceWorker();
    // A worker still starting has messages waiting for it: it starts again at once.
    const bool restartNow = !givenUp && (!worker || !backgroundReady_);
    services_.log.log(LogLevel::warning, "WebExtensions",
                      std::string(worker ? "The service worker" : "The background page") + " of extension " +
                          uniqueID_ + " ended: " + end.why + ". " +
                          (givenUp      ? "It ended 3 times within 10 minutes and is not started again."
                           : restartNow ? "It is loaded again."
                                        : "It starts again on its next event."));
    std::weak_ptr<WebKitContext> weak = weak_from_this();
    // After giving up, no way to start again is left with the bridge.
    if (!givenUp)
        services_.bridge.backgroundStopped(uniqueID_, [weak] {
            if (auto self = weak.lock()) self->startBackgroundSoon();
        });
    // Its contexts are gone: senders waiting for their answers hear so now.
    services_.bridge.dropView(webkit_web_view_get_user_content_manager(background_->view()));
    // (The engine holds the view until it has told it.)
    background_.reset();
    if (givenUp) {
        // From now on loadBackgroundContent() and startBackgroundSoon() do not start a background.
        // Set before the action is updated, so that whoever reacts to the update already finds it
        // so.
        backgroundEnded_ = true;
        showNotRunning();
    } else if (restartNow) {
        startBackgroundSoon();
    }
}

// Without an action object the browser is told directly, with a null tab for all tabs, provided it
// has given a delegate and a controller.
void WebKitContext::showNotRunning() {
    if (actions_) {
        actions_->showNotRunning();
    } else if (services_.delegate && services_.controller) {
        services_.delegate->didUpdateAction(*services_.controller, nullptr, *this);
    }
}

// Chooses between start-up and installation by comparing the stored version with the manifest's.
// With "1.1" in the manifest, a stored "1.1" sends runtime.onStartup, a stored "1.0" sends
// runtime.onInstalled with reason "update" and previousVersion "1.0", and nothing stored sends
// reason "install" without a previous version.
void WebKitContext::sendInstallEvents() {
    const auto& version = extension_->manifest()->version;
    std::optional<std::string> last;
    try {
        // Read before it is overwritten. If only the writing fails, `last` still holds the version
        // that was read.
        last = services_.storage.lastRunVersion(uniqueID_);
        services_.storage.setLastRunVersion(uniqueID_, version);
    } catch (const std::exception& error) {
        g_warning("Extension storage failed: %s", error.what());
    }
    if (last == version) {
        services_.bridge.emit(uniqueID_, {"runtime.onStartup"}, "runtime.onStartup", Json::array(),
                              {Bridge::Kind::background});
        return;
    }
    Json details = {{"reason", last ? "update" : "install"}};
    if (last) details["previousVersion"] = *last;
    services_.bridge.emit(uniqueID_, {"runtime.onInstalled"}, "runtime.onInstalled", Json::array({details}),
                          {Bridge::Kind::background});
}

// Session storage is cleared directly. For the rest an empty generated page is used, which has the
// extension's own origin without running any of its scripts; the callback registered in start()
// supplies it.
void WebKitContext::clearStoredData(std::function<void()> done) {
    storageAPI_->clearSession();
    clearOriginData(configuration(Bridge::Kind::page),
                    baseURL_ + std::string(ExtensionScheme::generatedPrefix).substr(1) + "blank.html", std::move(done));
}

std::shared_ptr<engine::Action> WebKitContext::action(const std::shared_ptr<engine::Tab>& tab) {
    if (!actions_) return nullptr;
    return actions_->action(tab);
}

void WebKitContext::performAction(const std::shared_ptr<engine::Tab>& tab) {
    if (!actions_ || !started_) return;
    // Granted before the click is delivered, so that the extension's handler or popup already has
    // access to the tab.
    access_->grantActiveTab(tab);
    actions_->performAction(tab);
}

// Commands are tried in the manifest's order of names, so when two share a shortcut the first of
// them gets the key press.
std::shared_ptr<engine::Command> WebKitContext::command(guint keyval, GdkModifierType modifiers) {
    for (const auto& command : commands_)
        if (command->matches(keyval, modifiers)) return command;
    return nullptr;
}

void WebKitContext::performCommand(const std::shared_ptr<engine::Command>& command) {
    if (!command || !started_) return;
    TabsAPI tabs(*this, services_);
    // As with a click on the action, the grant comes before the event, whose handler may use the
    // tab straight away.
    access_->grantActiveTab(tabs.activeTab());
    services_.bridge.emit(uniqueID_, {"commands.onCommand"}, "commands.onCommand",
                          Json::array({command->identifier(), tabs.tabJSON(tabs.activeTab())}),
                          {Bridge::Kind::page, Bridge::Kind::background});
}

std::vector<ExtensionManifest::ContentScript> WebKitContext::contentScripts() const { return access_->contentScripts(); }

// Either permission name is enough, but only an explicit grant counts. Without it, or without a
// menu service, the list is empty.
std::vector<engine::ActionMenuItem> WebKitContext::actionMenuItems() const {
    bool permitted = false;
    for (const char* name : {"contextMenus", "menus"})
        permitted = permitted || permissionStatus(Extension::Permission::named(name)) == engine::PermissionState::grantedExplicitly;
    if (!permitted || !services_.contextMenus) return {};
    return services_.contextMenus->actionItems(uniqueID_);
}

std::vector<std::string> WebKitContext::problems() const { return serviceAPIs_->problems(); }

void WebKitContext::performActionMenuItem(const std::string& id, const std::shared_ptr<engine::Tab>& tab) {
    // Repeats the permission check through the list. A list with items also proves that
    // contextMenus is not null, which the next line depends on.
    if (actionMenuItems().empty()) return;
    services_.contextMenus->clickActionItem(uniqueID_, id, tab);
}

void WebKitContext::grantActiveTab(const std::shared_ptr<engine::Tab>& tab) {
    access_->grantActiveTab(tab);
}

void WebKitContext::tabClosed(int tab) {
    if (actions_) actions_->forgetTab(tab);
}

// What extension pages ask of the browser: tabs, windows, the action, commands, the options page.
// Replies are copied, not moved: the caller still answers errors thrown here, and a second answer is ignored.
bool WebKitContext::handleBrowserCall(const Bridge::Call& call, Bridge::Reply& reply) {
    // The result says whether the name was recognised, not whether the call succeeded: a rejected
    // call returns true as well. On false nothing has been answered, and handleCall() goes on
    // looking.
    if (serviceAPIs_->handle(call, reply)) {
        return true;
    } else if (TabsAPI::handles(call.api)) {
        // Made for this one call and gone when handle() returns.
        TabsAPI(*this, services_).handle(call, reply);
    } else if (WebKitActions::handles(call.api)) {
        if (!actions_) {
            reply.reject(call.api + " is not available.");
        } else {
            actions_->handle(call, reply);
        }
    } else if (call.api == "commands.getAll") {
        Json result = Json::array();
        // A command without a shortcut is listed with an empty text for it.
        for (const auto& command : commands_)
            result.push_back({{"name", command->identifier()},
                              {"description", command->description()},
                              {"shortcut", command->shortcut() ? command->shortcut()->text() : std::string()}});
        reply.resolve(result);
    } else if (call.api == "runtime.openOptionsPage") {
        if (!optionsPageURL() || !services_.delegate || !services_.controller) {
            reply.reject("Could not create an options page.");
        } else {
            // The callback takes its own copy of the reply, because the page may open after this
            // function has returned.
            services_.delegate->openOptionsPage(*services_.controller, *this,
                                                [reply](const std::optional<std::string>& error) {
                                                    if (error) {
                                                        reply.reject(*error);
                                                    } else {
                                                        reply.resolve(nullptr);
                                                    }
                                                });
        }
    } else {
        return false;
    }
    return true;
}

// Offers the call to the permission, browser and storage handlers in turn, and then answers a few
// small calls itself. The first to recognise the name ends the search, so the order matters where
// two could claim one.
void WebKitContext::handleCall(const Bridge::Call& call, Bridge::Reply reply) {
    try {
        // Content scripts reach storage, i18n and messaging only: they cannot ask for more or reach into tabs.
        if (call.kind != Bridge::Kind::content && (access_->handle(call, reply) || handleBrowserCall(call, reply)))
            return;
        if (StorageAPI::handles(call.api)) {
            storageAPI_->handle(call, std::move(reply));
            return;
        } else if (call.api == "i18n.getAcceptLanguages") {
            Json languages = Json::array();
            // The list belongs to GLib and is not freed. For a German locale it can hold
            // "de_DE.UTF-8", "de_DE", "de.UTF-8", "de" and "C", of which "de-DE" and "de" are
            // returned.
            for (auto names = g_get_language_names(); *names; ++names) {
                std::string name = *names;
                if (name.find_first_of(".@") == std::string::npos && name != "C" && name != "POSIX") {
                    std::replace(name.begin(), name.end(), '_', '-');
                    languages.push_back(name);
                }
            }
            reply.resolve(languages);
            return;
        } else if (call.api == "runtime.setUninstallURL" && call.kind != Bridge::Kind::content) {
            // Kept by no one: nothing opens when an extension is removed.
            const Json& url = call.args.empty() ? Json("") : call.args[0];
            // Anything but a string becomes "-", which fails the test below and is rejected. No
            // argument counts as an empty address, which is accepted.
            std::string text = url.is_string() ? url.get<std::string>() : std::string("-");
            if (!text.empty() && !text.starts_with("http://") && !text.starts_with("https://")) {
                reply.reject("Invalid URL: " + text);
            } else {
                reply.resolve(nullptr);
            }
            return;
        } else if (call.api == "extension.isAllowedIncognitoAccess") {
            reply.resolve(false);  // extensions never run in Private Windows
            return;
        }
        // Content scripts that ask for a browser API end up here too, and get the same answer as
        // for a name nobody knows.
        reply.reject(call.api + " is not available.");
    } catch (const std::exception& error) {
        reply.reject(error.what());
    }
}

}  // namespace korvalin
