/*
 * Turns the content scripts, styles and API shim of each extension into WebKit user scripts and
 * sheets, and keeps them installed in the attached content managers. `update` rebuilds the
 * extensions whose inputs changed and swaps them in the managers; `attach` gives a new manager the
 * current set. Messages come back to the bridge by two ways: a handler in each extension's own
 * world, where a Link names the sender, and one shared handler in the page world, where a token
 * does. `watch` reports a view's committed navigations, which end its contexts. The bridge must
 * outlive this object, whose destructor still calls it.
 */
#include "extensions/engine/ContentScripts.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/AsciiCase.h"
#include "extensions/ContentScriptRules.h"
#include "extensions/engine/ChromeAPIScript.h"
#include "extensions/engine/ExtensionScheme.h"
#include "extensions/engine/RandomToken.h"
#include "extensions/engine/ScriptReply.h"
#include "extensions/engine/WebKitContext.h"

namespace korvalin {

namespace {

constexpr const char* framesHandler = "korvalinFrames";

// A package file's text; empty when it cannot be read safely.
std::string packageText(const std::filesystem::path& root, const std::string& path) {
    auto relative = ExtensionScheme::writtenPackagePath(path);
    if (!relative) return "";
    std::error_code error;
    // Content scripts come from inside the package only, never through a link.
    auto file = root / *relative;
    // Walks from the file up to the root, so a link anywhere on the way is refused: for `js/a.js`
    // it looks at `root/js/a.js`, then `root/js`, and stops at the root, which is not itself
    // looked at. A missing file is no link; the stream then fails to open and the text stays
    // empty.
    for (auto step = file; step != root && step.has_relative_path(); step = step.parent_path()) {
        if (std::filesystem::is_symlink(step, error)) return "";
    }
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Style sheets name the extension's files by its ID and may use its messages, as extensions write them.
std::string localizedStyle(std::string css, const WebKitContext& context) {
    constexpr std::string_view idMessage = "__MSG_@@extension_id__";
    const std::string id = asciiLowercase(context.uniqueID());
    // The search goes on behind the inserted ID, so replaced text is not scanned again. Other
    // messages are left to `resolve`, which is called only when a marker remains.
    for (auto at = css.find(idMessage); at != std::string::npos; at = css.find(idMessage, at + id.size()))
        css.replace(at, idMessage.size(), id);
    if (css.find("__MSG_") == std::string::npos) return css;
    return context.extension().manifest()->messages.resolve(css);
}

// The null-terminated string arrays WebKit takes. They point into the strings of `rules`, which
// must outlive this object unchanged. With no entries `block` holds just its terminator (size 1),
// and `blockList` then gives null for "no block list".
struct Lists {
    std::vector<const char*> allow, block;
    explicit Lists(const ContentScriptRules& rules) {
        for (const auto& entry : rules.allowList) allow.push_back(entry.c_str());
        for (const auto& entry : rules.blockList) block.push_back(entry.c_str());
        allow.push_back(nullptr);
        block.push_back(nullptr);
    }
    const char* const* blockList() const { return block.size() > 1 ? block.data() : nullptr; }
};

}  // namespace

// Views and managers can outlive this object, so its signals and weak references are taken back
// here; a later callback would get a dangling `self`. Injections are freed last, because removing
// scripts from a manager needs their pointers.
ContentScripts::~ContentScripts() {
    for (auto& [view, watched] : watched_) {
        watched.loadChanged.disconnect();
        g_object_weak_unref(G_OBJECT(view), &ContentScripts::viewGone, this);
        bridge_.followCommits(watched.manager, false);
    }
    while (!attached_.empty()) {
        auto manager = attached_.begin()->first;
        // The manager's entry must still be in `attached_` here: `unlink` looks it up with `[]`
        // and would otherwise create a new one.
        for (const auto& [id, injection] : injections_) {
            removeScripts(manager, injection);
            unlink(manager, injection);
        }
        attached_.begin()->second.framesHandler.disconnect();
        webkit_user_content_manager_unregister_script_message_handler(manager, framesHandler, nullptr);
        bridge_.dropView(manager);
        g_object_weak_unref(G_OBJECT(manager), &ContentScripts::managerGone, this);
        attached_.erase(manager);
    }
    for (auto& [id, injection] : injections_) freeInjection(injection);
}

std::string ContentScripts::worldName(const WebKitContext& context) {
    return "korvalin-" + context.id().string();
}

// The host without its dashes: `ab-12` gives `korvalin_ab12`. The same name is registered with the
// manager, used as the signal's detail and given to the shim, so all of them have to take it from
// here.
std::string ContentScripts::handlerName(const WebKitContext& context) {
    std::string hex;
    for (char c : context.host())
        if (c != '-') hex += c;
    return "korvalin_" + hex;
}

// Gives the small loader, with the address of the rest instead of the manifest and messages. The
// token is empty because `onMessage` takes the sender from its Link and not from the message.
std::string ContentScripts::apiScript(const WebKitContext& context) {
    nlohmann::json configuration = {
        {"handler", handlerName(context)},
        {"token", ""},
        {"kind", "content"},
        {"id", context.uniqueID()},
        {"baseURL", context.baseURL()},
        {"api",
         context.baseURL() + std::string(ExtensionScheme::generatedPrefix).substr(1) + ExtensionScheme::contentAPIName},
    };
    return chromeAPIBootstrapScript(configuration);
}

namespace {

ContentAPIScripts wholeAPIScripts(const WebKitContext& context) {
    const auto& manifest = *context.extension().manifest();
    return chromeAPIContentScripts({
        {"handler", ContentScripts::handlerName(context)},
        {"token", ""},
        {"kind", "content"},
        {"id", context.uniqueID()},
        {"baseURL", context.baseURL()},
        {"manifest", manifest.json},
        {"messages", manifest.messages.scriptTable()},
        {"uiLanguage", manifest.messages.locale().empty() ? "en" : manifest.messages.locale()},
    });
}

}  // namespace

// The order matters: the configuration script fills the global property that the API script after
// it takes out. `build` installs the same three texts in the same order, as separate user scripts.
std::string ContentScripts::wholeAPIScript(const WebKitContext& context) {
    auto scripts = wholeAPIScripts(context);
    return contentWorldErrorsScript() + scripts.configuration + scripts.api;
}

// These three values are the ones `wholeAPIScripts` puts into its configuration, with the same
// fallback to `en` for an empty locale; both have to stay in step, or a script would see different
// data depending on how its API was loaded.
std::string ContentScripts::apiRest(const WebKitContext& context) {
    const auto& manifest = *context.extension().manifest();
    return chromeAPIContentRest({
        {"manifest", manifest.json},
        {"messages", manifest.messages.scriptTable()},
        {"uiLanguage", manifest.messages.locale().empty() ? "en" : manifest.messages.locale()},
    });
}

// What `update` compares to decide on a rebuild. Patterns are kept as text, and the context's
// address makes a new context with the same ID count as changed. Anything else `build` reads from
// the context is not compared, so changing it in place would leave the old scripts installed.
ContentScripts::Injection::Inputs ContentScripts::inputsOf(const WebKitContext& context) {
    Injection::Inputs inputs{&context, context.contentScripts(), {}, {}};
    for (const auto& pattern : context.grantedPatterns()) inputs.granted.push_back(pattern.string());
    for (const auto& pattern : context.deniedPatterns()) inputs.denied.push_back(pattern.string());
    return inputs;
}

// The result holds raw WebKit references that the caller must give to `freeInjection`. The order
// of `scripts` counts: user scripts with the same injection time run in the order they were added,
// so the shim has to come before the scripts that use it.
ContentScripts::Injection ContentScripts::build(const WebKitContext& context, Injection::Inputs inputs,
                                                const std::string& frameToken) {
    Injection injection{std::move(inputs), context.uniqueID(), worldName(context), handlerName(context), {}, {},
                        frameToken};
    // Only web-accessible documents load in other pages. There, and in no other document, they get the page
    // API and the token.
    if (!context.extension().manifest()->webAccessibleResources.empty()) {
        std::string ownFrames = context.baseURL() + "*";
        const char* allow[] = {ownFrames.c_str(), nullptr};
        injection.scripts.push_back(webkit_user_script_new(
            context.framedPageScript(framesHandler, frameToken).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    }
    auto granted = context.grantedPatterns();
    auto denied = context.deniedPatterns();
    const auto& root = context.extension().root();

    // `inputs` was moved into the injection above, so the scripts are read from there.
    const auto& scripts = injection.inputs.scripts;
    std::vector<ContentScriptRules> allRules;
    std::vector<std::string> shimPages;
    bool inSubframes = false;
    bool namesAPI = false;
    for (const auto& script : scripts) {
        // Made for each script, before the `continue` below, so that `allRules[index]` belongs to
        // `scripts[index]` in the second loop.
        allRules.push_back(ContentScriptRules::make(script, granted, denied));
        // Main-world scripts and entries with styles alone get no shim, so their pages and frames
        // do not widen where it goes.
        if (script.mainWorld || script.js.empty()) continue;
        inSubframes = inSubframes || script.allFrames;
        for (const auto& file : script.js) {
            auto text = packageText(root, file);
            // A plain substring search: a name such as `chromeColor` counts too, and then merely
            // loads the whole API where the loader would do. One file with a match decides for all
            // the extension's scripts.
            namesAPI =
                namesAPI || text.find("chrome") != std::string::npos || text.find("browser") != std::string::npos;
        }
        // The shim goes to the union of all scripts' pages, each pattern once. Frames are joined
        // likewise: a single script with `allFrames` puts the shim into the subframes of all these
        // pages.
        for (const auto& entry : allRules.back().allowList)
            if (std::find(shimPages.begin(), shimPages.end(), entry) == shimPages.end()) shimPages.push_back(entry);
    }
    if (!shimPages.empty()) {
        // The extension's API, in every frame its scripts may run in (a world costs each frame it is made in).
        std::vector<const char*> allow;
        // The pointers refer to strings in `shimPages`, which must not grow from here on.
        for (const auto& entry : shimPages) allow.push_back(entry.c_str());
        allow.push_back(nullptr);
        // Scripts that name the API get it whole: they use it as they start, and
        // loading it then costs a frame more than running it in place. The others
        // get the loader, which costs nothing until a script uses the API.
        std::vector<std::string> sources = {contentWorldErrorsScript()};
        if (namesAPI) {
            auto whole = wholeAPIScripts(context);
            sources.push_back(std::move(whole.configuration));
            sources.push_back(std::move(whole.api));
        } else {
            sources.push_back(apiScript(context));
        }
        for (const auto& source : sources)
            injection.scripts.push_back(webkit_user_script_new_for_world(
                source.c_str(),
                inSubframes ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, injection.world.c_str(), allow.data(), nullptr));
    }

    for (std::size_t index = 0; index < scripts.size(); ++index) {
        const auto& script = scripts[index];
        const auto& rules = allRules[index];
        if (rules.runsNowhere()) continue;
        Lists lists(rules);
        auto frames = script.allFrames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
        std::string css;
        for (const auto& file : script.css) css += localizedStyle(packageText(root, file), context) + "\n";
        std::string source;
        // A style sheet cannot be guarded: where a guard is needed, a guarded script adds the style.
        if (rules.guard && !script.css.empty())
            source +=
                "(document.head || document.documentElement).appendChild(Object.assign("
                "document.createElement('style'), {textContent: " +
                nlohmann::json(css).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}));\n";
        // The newline ends a trailing `//` comment and the semicolon ends an unfinished last
        // statement. Without them a file ending in `f` followed by one starting with `(g)` would
        // be read as the call `f(g)`.
        for (const auto& file : script.js) source += packageText(root, file) + "\n;\n";
        if (!source.empty()) {
            // Code that adds a style needs a document element, which may not exist yet at document
            // start. So `documentStart` with a guard and styles runs at document end, along with
            // the entry's own scripts; `documentStart` without a guard stays at the start, its
            // styles going into a sheet. Every other `runAt` means document end.
            auto time = script.runAt == ExtensionManifest::ContentScript::RunAt::documentStart &&
                                !(rules.guard && !script.css.empty())
                            ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                            : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END;
            auto guarded = rules.guarded(source);
            injection.scripts.push_back(
                script.mainWorld
                    ? webkit_user_script_new(guarded.c_str(), frames, time, lists.allow.data(), lists.blockList())
                    : webkit_user_script_new_for_world(guarded.c_str(), frames, time, injection.world.c_str(),
                                                       lists.allow.data(), lists.blockList()));
        }
        if (!script.css.empty() && !rules.guard) {
            // Author-level user sheets are not applied to standards-mode pages by this engine; user level is.
            injection.sheets.push_back(
                webkit_user_style_sheet_new_for_world(css.c_str(), frames, WEBKIT_USER_STYLE_LEVEL_USER,
                                                      injection.world.c_str(), lists.allow.data(), lists.blockList()));
        }
    }
    return injection;
}

// Gives up the references `build` made. Clearing the lists makes a second call harmless. Managers
// must have had these scripts removed first, as removal goes by pointer.
void ContentScripts::freeInjection(Injection& injection) {
    for (auto script : injection.scripts) webkit_user_script_unref(script);
    for (auto sheet : injection.sheets) webkit_user_style_sheet_unref(sheet);
    injection.scripts.clear();
    injection.sheets.clear();
}

// A second call for the same manager does nothing, which keeps the weak reference and the handler
// from being registered twice. The entry is made first because `link` stores its Link in it.
void ContentScripts::attach(WebKitUserContentManager* manager) {
    if (attached_.count(manager)) return;
    auto& attached = attached_[manager];
    g_object_weak_ref(G_OBJECT(manager), &ContentScripts::managerGone, this);
    // The null world is the page's own, where the framed page script runs too.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, framesHandler, nullptr);
    attached.framesHandler = SignalConnection(
        manager,
        g_signal_connect(manager, (std::string("script-message-with-reply-received::") + framesHandler).c_str(),
                         G_CALLBACK(&ContentScripts::onFrameMessage), this));
    for (const auto& [id, injection] : injections_) {
        addScripts(manager, injection);
        link(manager, injection);
    }
}

void ContentScripts::watch(WebKitWebView* view) {
    if (!view || watched_.contains(view)) return;
    auto manager = webkit_web_view_get_user_content_manager(view);
    Watched& watched = watched_[view];
    // Kept here because `viewGone` cannot ask a view that is already going for its manager.
    watched.manager = manager;
    bridge_.followCommits(manager, true);
    g_object_weak_ref(G_OBJECT(view), &ContentScripts::viewGone, this);
    watched.loadChanged =
        SignalConnection(view, g_signal_connect(view, "load-changed", G_CALLBACK(&ContentScripts::loadChanged), this));
}

void ContentScripts::viewGone(gpointer self, GObject* gone) {
    auto owner = static_cast<ContentScripts*>(self);
    auto found = owner->watched_.find(reinterpret_cast<WebKitWebView*>(gone));
    if (found == owner->watched_.end()) return;
    owner->bridge_.followCommits(found->second.manager, false);
    owner->watched_.erase(found);
}

// Only a commit replaces the document. A load that starts and is then cancelled leaves the old
// page in place, and its contexts with it.
void ContentScripts::loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    // The engine reports the commit before the new document's scripts say hello.
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<ContentScripts*>(self)->bridge_.dropView(webkit_web_view_get_user_content_manager(view));
}

// The manager is being destroyed, so its address serves only as a key. Its scripts and handlers go
// with it and are not removed one by one.
void ContentScripts::managerGone(gpointer self, GObject* gone) {
    auto owner = static_cast<ContentScripts*>(self);
    auto manager = reinterpret_cast<WebKitUserContentManager*>(gone);
    owner->bridge_.dropView(manager);
    owner->attached_.erase(manager);
}

void ContentScripts::update(const std::vector<std::shared_ptr<WebKitContext>>& contexts) {
    // Only extensions that came, went or changed touch the managers: loading ten
    // extensions one by one at start would otherwise rebuild and resend every
    // extension's scripts to every tab ten times.
    std::map<std::string, Injection> next;
    // With A unchanged, B changed, C gone and D new, the loop leaves A, B and D in `next`, B and D
    // in `fresh`, and the old B and C in `injections_`.
    std::vector<std::string> fresh;
    for (const auto& context : contexts) {
        auto inputs = inputsOf(*context);
        auto old = injections_.find(context->uniqueID());
        if (old != injections_.end() && old->second.inputs == inputs) {
            next.emplace(context->uniqueID(), std::move(old->second));
            injections_.erase(old);
        } else {
            // Kept by ID across rebuilds: frames already open carry the token from their first
            // script and must still be recognised after, say, a change of permissions. An
            // extension that went and comes back gets a new one.
            auto& token = frameTokens_[context->uniqueID()];
            if (token.empty()) token = randomToken();
            next.emplace(context->uniqueID(), build(*context, std::move(inputs), token));
            fresh.push_back(context->uniqueID());
        }
    }
    std::erase_if(frameTokens_, [&](const auto& entry) { return !next.contains(entry.first); });
    // What is left in injections_ changed or went.
    for (auto& [manager, attached] : attached_) {
        for (const auto& [id, injection] : injections_) {
            // User scripts reach later documents only; swapping them leaves open pages as they are.
            removeScripts(manager, injection);
            // A changed extension keeps its link, so pages already open can go on sending
            // messages; `link` below then finds it and returns.
            if (!next.count(id)) unlink(manager, injection);
        }
        for (const auto& id : fresh) {
            addScripts(manager, next.at(id));
            link(manager, next.at(id));
        }
    }
    // Only now does no manager hold the old scripts through this object, so their references can
    // go before `next` takes over.
    for (auto& [id, injection] : injections_) freeInjection(injection);
    injections_ = std::move(next);
}

void ContentScripts::addScripts(WebKitUserContentManager* manager, const Injection& injection) {
    for (auto script : injection.scripts) webkit_user_content_manager_add_script(manager, script);
    for (auto sheet : injection.sheets) webkit_user_content_manager_add_style_sheet(manager, sheet);
}

void ContentScripts::removeScripts(WebKitUserContentManager* manager, const Injection& injection) {
    for (auto script : injection.scripts) webkit_user_content_manager_remove_script(manager, script);
    for (auto sheet : injection.sheets) webkit_user_content_manager_remove_style_sheet(manager, sheet);
}

void ContentScripts::link(WebKitUserContentManager* manager, const Injection& injection) {
    auto& links = attached_[manager].links;
    if (links.count(injection.uniqueID)) return;
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, injection.handler.c_str(),
                                                                           injection.world.c_str());
    // On the heap because the signal handler keeps its raw address, which must stay the same until
    // the connection ends.
    auto link = std::make_unique<Link>(Link{this, injection.uniqueID, {}});
    auto signal = "script-message-with-reply-received::" + injection.handler;
    link->handler = SignalConnection(
        manager, g_signal_connect(manager, signal.c_str(), G_CALLBACK(&ContentScripts::onMessage), link.get()));
    links[injection.uniqueID] = std::move(link);
}

// Erasing the Link first ends the signal that points to it, before the handler's name is
// unregistered. An extension without a link here is left alone.
void ContentScripts::unlink(WebKitUserContentManager* manager, const Injection& injection) {
    auto& links = attached_[manager].links;
    auto found = links.find(injection.uniqueID);
    if (found == links.end()) return;
    links.erase(found);  // with its handler
    // The extension went: its contexts in this view end with its handler.
    webkit_user_content_manager_unregister_script_message_handler(manager, injection.handler.c_str(),
                                                                  injection.world.c_str());
}

gboolean ContentScripts::onFrameMessage(WebKitUserContentManager* manager, JSCValue* value,
                                        WebKitScriptMessageReply* reply, gpointer self) {
    auto owner = static_cast<ContentScripts*>(self);
    // The bridge ends after this object, and delivers nothing once it has gone.
    takeScriptMessage(
        owner->bridge_, manager, value, reply, [owner, manager](nlohmann::json message, Bridge::Reply answer) {
            // A message that is no object, or has no `t`, gives a null token, which matches no
            // extension and is refused below.
            auto token = message.is_object() ? message.value("t", nlohmann::json()) : nlohmann::json();
            // The page around the frame reaches this handler too: only the token names an extension.
            auto found = std::find_if(owner->injections_.begin(), owner->injections_.end(), [&](const auto& entry) {
                return token.is_string() && token.get<std::string>() == entry.second.frameToken;
            });
            if (found == owner->injections_.end()) {
                answer.reject("Denied.");
                return;
            }
            // The extension comes from the matching entry's key, so a message cannot name another
            // one for itself.
            owner->bridge_.receive(Bridge::Sender{found->first, Bridge::Kind::page, manager}, std::move(message),
                                   std::move(answer));
        });
    return TRUE;
}

gboolean ContentScripts::onMessage(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer data) {
    auto link = static_cast<Link*>(data);
    auto& bridge = link->owner->bridge_;
    // The sender is copied into the callback instead of the Link's address: `unlink` may free the
    // Link while the text is still being parsed.
    takeScriptMessage(bridge, manager, value, reply,
                      [&bridge, sender = Bridge::Sender{link->uniqueID, Bridge::Kind::content, manager}](
                          nlohmann::json message, Bridge::Reply answer) {
                          bridge.receive(sender, std::move(message), std::move(answer));
                      });
    return TRUE;
}

}  // namespace korvalin
