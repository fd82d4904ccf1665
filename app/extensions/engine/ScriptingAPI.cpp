/*
 * Carries out an extension's calls to inject scripts and style sheets into a tab. handle reads the
 * arguments into an Injection, finds the tab and, unless a script asks to run at once, waits for
 * its document; runWithAccess then asks the gate, and run loads the text and passes it to execute,
 * insertCSS or removeCSS. Both waits end in callbacks that may outlive this object, so each tests
 * a Lifetime observer first. Inserted sheets are held per view in sheets_ until the view commits
 * another page or goes away.
 */
#include "extensions/engine/ScriptingAPI.h"

#include "base/Error.h"
#include "base/JsonFields.h"
#include "common/GObjectRef.h"
#include "extensions/engine/DocumentIdle.h"
#include "extensions/engine/ScriptReply.h"

namespace korvalin {

using Json = nlohmann::json;

namespace {


}  // namespace

ScriptingAPI::ScriptingAPI(engine::Context& context, HostAccessGate& gate, Host host)
    : context_(context), gate_(gate), host_(std::move(host)) {}

ScriptingAPI::~ScriptingAPI() {
    // removeAll erases its view from both maps, so taking the first key afresh each round empties
    // them without keeping an iterator across an erase. The load handlers and weak references
    // carry this object's address and must go with it.
    while (!sheets_.empty() || !commitHandlers_.empty())
        removeAll(!sheets_.empty() ? sheets_.begin()->first : commitHandlers_.begin()->first);
}

ScriptingAPI::Injection ScriptingAPI::parse(const std::string& api, const Json& args) {
    Injection injection;
    if (api.starts_with("tabs.")) {
        // tabs.executeScript(tabId?, details)
        injection.legacy = true;
        std::size_t next = 0;
        // The tab ID may be left out or null, both meaning the active tab: (5, {...}) and (null,
        // {...}) leave next at 1, ({...}) leaves it at 0, and the details are read from there.
        if (next < args.size() && args[next].is_number_integer()) injection.tabID = args[next++].get<int>();
        else if (next < args.size() && args[next].is_null()) ++next;
        if (next >= args.size() || !args[next].is_object()) throw Error("Details of what to inject are missing.");
        const Json& details = args[next];
        if (details.contains("code") && details["code"].is_string()) injection.code = details["code"].get<std::string>();
        if (details.contains("file") && details["file"].is_string()) injection.files = {details["file"].get<std::string>()};
        // The two sides are equal when both or neither are given: code alone compares true with
        // false and passes, code with file compares true with true and throws. A 'code' that is
        // not text counts as not given.
        if (injection.code.has_value() == !injection.files.empty())
            throw Error("Exactly one of 'code' or 'file' must be given.");
        injection.immediately = stringField(details, "runAt") == "document_start";
        return injection;
    }
    if (args.empty() || !args[0].is_object()) throw Error("Details of what to inject are missing.");
    const Json& details = args[0];
    auto target = details.find("target");
    if (target == details.end() || !target->is_object() || !target->contains("tabId") ||
        !(*target)["tabId"].is_number_integer())
        throw Error("A target with a tabId is required.");
    // Set for every scripting.* call by the check above, so handle falls back to the active tab
    // for tabs.* calls only.
    injection.tabID = (*target)["tabId"].get<int>();
    injection.files = stringListField(details, "files");
    if (api == "scripting.executeScript") {
        if (details.contains("func") && details["func"].is_string()) injection.function = details["func"].get<std::string>();
        if (details.contains("args")) {
            if (!details["args"].is_array()) throw Error("\"args\" must be a list.");
            injection.args = details["args"];
        }
        if (injection.function.has_value() == !injection.files.empty())
            throw Error("Exactly one of 'func' or 'files' must be specified.");
        // Any text other than MAIN selects the extension's own world. A value that is not text
        // makes the JSON library throw its own exception type, which handle catches as a
        // std::exception.
        injection.mainWorld = details.value("world", "ISOLATED") == "MAIN";
        auto immediately = details.find("injectImmediately");
        injection.immediately = immediately != details.end() && immediately->is_boolean() && immediately->get<bool>();
    } else {
        if (details.contains("css") && details["css"].is_string()) injection.code = details["css"].get<std::string>();
        if (injection.code.has_value() == !injection.files.empty())
            throw Error("Exactly one of 'css' or 'files' must be specified.");
    }
    return injection;
}

void ScriptingAPI::handle(const std::string& api, const Json& args, Bridge::Reply reply) {
    Injection injection;
    try {
        injection = parse(api, args);
    } catch (const std::exception& error) {
        reply.reject(error.what());
        return;
    }
    std::shared_ptr<engine::Tab> tab;
    if (injection.tabID) {
        tab = host_.tab ? host_.tab(*injection.tabID) : nullptr;
        if (!tab) {
            reply.reject("No tab with id: " + std::to_string(*injection.tabID) + ".");
            return;
        }
    } else {
        tab = host_.activeTab ? host_.activeTab() : nullptr;
        if (!tab) {
            reply.reject("No active tab.");
            return;
        }
    }
    WebKitWebView* view = tab->webView(context_);
    if (!view || !webkit_web_view_get_uri(view)) {
        reply.reject(HostAccessGate::cannotAccess);
        return;
    }
    const bool executes = api == "scripting.executeScript" || api == "tabs.executeScript";
    if (!executes || injection.immediately) {
        runWithAccess(api, injection, tab, std::move(reply));
        return;
    }
    Lifetime::Observer alive = lifetime_.observer();
    // The callback may come after this call has returned, so it holds copies of the injection and
    // the reply and a share in the tab. alive is tested before anything that uses this object.
    whenDocumentIdle(view, host_.world, [this, alive, api, injection, tab, reply](bool present) mutable {
        if (!alive.isAlive()) return;
        if (!present) {
            reply.reject(HostAccessGate::cannotAccess);
            return;
        }
        runWithAccess(api, injection, tab, std::move(reply));
    });
}

void ScriptingAPI::runWithAccess(const std::string& api, const Injection& injection,
                                 const std::shared_ptr<engine::Tab>& tab, Bridge::Reply reply) {
    // View and address are read again, since the tab may have moved on while its document was
    // awaited and the gate must judge the page shown now.
    WebKitWebView* view = tab->webView(context_);
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    if (!view || !uri) {
        reply.reject(HostAccessGate::cannotAccess);
        return;
    }
    Lifetime::Observer alive = lifetime_.observer();
    gate_.requestAccess(tab, uri, [this, alive, api, injection, tab, view, reply](bool granted) mutable {
        if (!alive.isAlive()) return;
        // The view may have gone while the user was asked.
        if (!granted || tab->webView(context_) != view) {
            reply.reject(HostAccessGate::cannotAccess);
            return;
        }
        run(api, injection, tab, view, std::move(reply));
    });
}

// Joins the files in the order given, each closed by a newline so that a trailing line comment
// cannot swallow the start of the next file. The first unreadable file fails the whole call before
// anything is injected. removeCSS compares this text, so insertion and removal must build it
// alike.
std::optional<std::string> ScriptingAPI::source(const Injection& injection, std::string& error) const {
    if (injection.code) return injection.code;
    std::string text;
    for (const std::string& path : injection.files) {
        std::optional<std::string> file = host_.readFile ? host_.readFile(path) : std::nullopt;
        if (!file) {
            error = "Could not load file: '" + path + "'.";
            return std::nullopt;
        }
        text += *file;
        text += "\n";
    }
    return text;
}

void ScriptingAPI::run(const std::string& api, const Injection& injection, const std::shared_ptr<engine::Tab>&,
                       WebKitWebView* view, Bridge::Reply reply) {
    std::string script;
    if (!injection.function) {
        std::string error;
        std::optional<std::string> text = source(injection, error);
        if (!text) {
            reply.reject(error);
            return;
        }
        script = std::move(*text);
    }
    if (api == "scripting.executeScript" || api == "tabs.executeScript") {
        execute(view, injection, script, std::move(reply));
    } else if (api == "scripting.removeCSS" || api == "tabs.removeCSS") {
        removeCSS(view, script);
        reply.resolve(nullptr);
    } else {
        insertCSS(view, script);
        reply.resolve(nullptr);
    }
}

namespace {

// Travels through the engine as a raw pointer in the callback's data; finishExecution takes it
// back into a unique_ptr, which frees it on every path. legacy is copied in because the Injection
// may be gone by then.
struct Execution {
    bool legacy;
    Bridge::Reply reply;
};

void finishExecution(GObject* source, GAsyncResult* result, gpointer data, bool called) {
    std::unique_ptr<Execution> execution(static_cast<Execution*>(data));
    GError* error = nullptr;
    // Each start function has its own finish function, so called must tell which one began the
    // work. adopt keeps the reference that the finish function hands over.
    auto value = GObjectRef<JSCValue>::adopt(
        called ? webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)
               : webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
    // Stays null when the script ran without a usable result: the older call is then answered
    // [null], the newer [{"frameId":0,"result":null}].
    Json outcome;
    if (!value) {
        // The script ran, but its last value holds something the engine cannot
        // carry back (a function, a node): like a value without a JSON form, it
        // is no result. Only an exception fails the call.
        bool ran = g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT);
        // Copied before g_clear_error frees the text it comes from.
        std::string message = error ? error->message : "The script failed.";
        g_clear_error(&error);
        if (!ran) {
            execution->reply.reject(message);
            return;
        }
    } else {
        try {
            outcome = jsonFromScriptValue(value.get());
        } catch (const std::exception& tooLarge) {
            execution->reply.reject(tooLarge.what());
            return;
        }
    }
    // The older call answers with bare results, the newer with one entry per frame.
    execution->reply.resolve(execution->legacy ? Json::array({outcome})
                                               : Json::array({Json{{"frameId", 0}, {"result", outcome}}}));
}

}  // namespace

void ScriptingAPI::execute(WebKitWebView* view, const Injection& injection, const std::string& script,
                           Bridge::Reply reply) {
    // A null world name means the page's own world to WebKit; the extension's API is not put
    // there.
    const char* world = injection.mainWorld ? nullptr : host_.world.c_str();
    if (world && host_.worldAPI) {
        // Injected code uses the API as content scripts do, whether or not the extension's
        // own content scripts run on this page. The engine runs the two in order.
        // Also in place of a loader that has not loaded yet: the code uses the API at once.
        std::string api = "if (!Object.getOwnPropertyDescriptor(globalThis, 'chrome') || "
                          "Object.getOwnPropertyDescriptor(globalThis, 'chrome').get) " + host_.worldAPI();
        webkit_web_view_evaluate_javascript(view, api.c_str(), -1, world, context_.baseURL().c_str(), nullptr,
                                            nullptr, nullptr);
    }
    auto execution = new Execution{injection.legacy, std::move(reply)};
    // The parentheses make the source text an expression: "(a, b) => a + b" with [2,3] runs as
    // ((a, b) => a + b).apply(null, [2,3]) and answers 5. A result that is undefined, or that
    // JSON.stringify throws on, such as a cyclic object, answers null. An exception from the
    // function itself is outside the try and fails the call.
    if (injection.function) {
        // Promises the function returns are awaited; the arguments travel as a
        // JSON literal, and the result comes back in its JSON form, functions
        // left out, so that the engine can carry it.
        std::string body = "const value = await (" + *injection.function + ").apply(null, " +
                           injection.args.dump(-1, ' ', false, Json::error_handler_t::replace) +
                           ");\nlet text;\ntry { text = JSON.stringify(value); } catch (error) { return null; }\n"
                           "return text === undefined ? null : JSON.parse(text);";
        webkit_web_view_call_async_javascript_function(
            view, body.c_str(), -1, nullptr, world, context_.baseURL().c_str(), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) { finishExecution(source, result, data, true); },
            execution);
    } else {
        webkit_web_view_evaluate_javascript(
            view, script.c_str(), -1, world, context_.baseURL().c_str(), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) { finishExecution(source, result, data, false); },
            execution);
    }
}

void ScriptingAPI::insertCSS(WebKitWebView* view, const std::string& css) {
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view), sheet);
    // The reference from webkit_user_style_sheet_new is kept, since taking the sheet out later
    // needs the same pointer. Inserting equal text twice makes two entries, and each removeCSS
    // takes out one.
    sheets_[view].push_back({css, sheet});
    // One handler and one weak reference per view, however many sheets it has, because removeAll
    // takes back just one of each.
    if (!commitHandlers_.count(view)) {
        commitHandlers_[view] = SignalConnection(
            view, g_signal_connect(view, "load-changed", G_CALLBACK(&ScriptingAPI::onLoadChanged), this));
        g_object_weak_ref(G_OBJECT(view), &ScriptingAPI::viewGone, this);
    }
}

void ScriptingAPI::removeCSS(WebKitWebView* view, const std::string& css) {
    auto found = sheets_.find(view);
    if (found == sheets_.end()) return;
    auto& list = found->second;
    for (auto entry = list.begin(); entry != list.end(); ++entry) {
        // Matching is by exact text: one differing space leaves the sheet in place.
        if (entry->source != css) continue;
        webkit_user_content_manager_remove_style_sheet(webkit_web_view_get_user_content_manager(view), entry->sheet);
        webkit_user_style_sheet_unref(entry->sheet);
        // The erase invalidates entry, so the loop must end here. An emptied list stays in the
        // map, with its load handler, until removeAll or viewGone clears the view.
        list.erase(entry);
        return;
    }
}

// The sheets belong to the page they were inserted into.
void ScriptingAPI::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    // During the earlier load events the old page is still shown, so its sheets stay, also through
    // a load that fails before it commits.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<ScriptingAPI*>(self)->removeAll(view);
}

// GObject calls this while the view is being disposed, with the user data first. The pointer
// serves here as a map key, so the sheets are released without asking the view for its content
// manager. The weak reference is used up and needs no removal.
void ScriptingAPI::viewGone(gpointer self, GObject* gone) {
    auto api = static_cast<ScriptingAPI*>(self);
    auto view = reinterpret_cast<WebKitWebView*>(gone);
    for (auto& entry : api->sheets_[view]) webkit_user_style_sheet_unref(entry.sheet);
    api->sheets_.erase(view);
    api->commitHandlers_.erase(view);
}

void ScriptingAPI::removeAll(WebKitWebView* view) {
    if (auto found = sheets_.find(view); found != sheets_.end()) {
        WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
        for (auto& entry : found->second) {
            webkit_user_content_manager_remove_style_sheet(manager, entry.sheet);
            webkit_user_style_sheet_unref(entry.sheet);
        }
        sheets_.erase(found);
    }
    if (auto handler = commitHandlers_.find(view); handler != commitHandlers_.end()) {
        // Must name the same function and data as g_object_weak_ref in insertCSS, and run once for
        // it, which the entry in commitHandlers_ ensures. Left behind, it could call viewGone on a
        // destroyed object.
        g_object_weak_unref(G_OBJECT(view), &ScriptingAPI::viewGone, this);
        commitHandlers_.erase(handler);  // and its handler with it
    }
}

}  // namespace korvalin
