/*
 * Counts matches with a script in the page, and selects them through WebKit's find controller;
 * both answer later, through callbacks. `find` queues its callback, and the controller's found and
 * failed signals each take the oldest one. `countMatches` and `clear` end the running search and
 * drop the queue, so the next `find` starts a new search. The view is held weakly, and methods
 * that use it take a strong reference for the length of the call.
 */
#include "web/WebKitFindEngine.h"

#include <memory>

#include "common/AppResources.h"
#include "common/GObjectRef.h"

namespace korvalin {

namespace {

// Scripts run in a world of their own, so page scripts cannot see or alter them.
constexpr const char* scriptWorld = "korvalin";
constexpr guint highlightedMatches = 1000;

// Carries `done` through the C callback's data pointer. The caller allocates it with `new`, and
// `scriptReply` frees it.
template <class Answer>
struct Reply {
    std::function<void(Answer)> done;
};

// Runs `done` with the script's value, or with nothing when the call failed.
template <class Answer, class Read>
GAsyncReadyCallback scriptReply() {
    // The lambda captures nothing, so it converts to a C function pointer; that is why the reader
    // is passed as a type.
    return [](GObject* source, GAsyncResult* result, gpointer data) {
        // Owned from the first line, so it is freed whatever the script's outcome.
        std::unique_ptr<Reply<Answer>> reply(static_cast<Reply<Answer>*>(data));
        GError* error = nullptr;
        auto value = GObjectRef<JSCValue>::adopt(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
        if (error) g_error_free(error);
        // A failed call gives the default answer: an empty optional, or false for `bool`.
        Answer answer = value ? Read()(value.get()) : Answer();
        reply->done(std::move(answer));
    };
}

// A value that is not a number gives nothing, just as a failed call does; a fraction would be cut
// off.
struct ReadCount {
    std::optional<long> operator()(JSCValue* value) const {
        if (!jsc_value_is_number(value)) return std::nullopt;
        return static_cast<long>(jsc_value_to_double(value));
    }
};

struct ReadText {
    std::optional<std::string> operator()(JSCValue* value) const {
        if (!jsc_value_is_string(value)) return std::nullopt;
        // The returned string belongs to the caller, so it is copied and then released with
        // `g_free`.
        char* text = jsc_value_to_string(value);
        std::string result = text ? text : "";
        g_free(text);
        return result;
    }
};

struct ReadNothing {
    bool operator()(JSCValue*) const { return true; }
};

// The length -1 means that `body` ends at its null character. No cancellable is passed, so a
// started call cannot be cancelled from here.
void callScript(WebKitWebView* view, const char* body, GVariant* arguments, GAsyncReadyCallback callback,
                gpointer data) {
    webkit_web_view_call_async_javascript_function(view, body, -1, arguments, scriptWorld, nullptr, nullptr, callback,
                                                   data);
}

}  // namespace

// The controller is retained so that its handlers can still be disconnected after the view is
// gone. They receive `this` as a raw pointer, so the destructor must disconnect them.
WebKitFindEngine::WebKitFindEngine(WebKitWebView* view) {
    g_weak_ref_init(&view_, view);
    controller_ = GObjectRef<WebKitFindController>::retain(webkit_web_view_get_find_controller(view));
    found_ = SignalConnection(controller_.get(),
                              g_signal_connect(controller_.get(), "found-text", G_CALLBACK(foundText), this));
    failed_ = SignalConnection(controller_.get(), g_signal_connect(controller_.get(), "failed-to-find-text",
                                                                   G_CALLBACK(failedToFindText), this));
}

WebKitFindEngine::~WebKitFindEngine() {
    found_.disconnect();
    failed_.disconnect();
    g_weak_ref_clear(&view_);
}

// The string is static, so the returned pointer stays valid after the call.
const char* WebKitFindEngine::countingScript() {
    static const std::string script = AppResources::text(std::string(AppResources::pages) + "find-count.js");
    return script.c_str();
}

// `g_weak_ref_get` already returns a new strong reference, or null, so it is adopted; retaining it
// would leak the view.
GObjectRef<WebKitWebView> WebKitFindEngine::view() const {
    return GObjectRef<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&view_)));
}

bool WebKitFindEngine::hasPage() const {
    return bool(view());
}

// Without a page nothing happens and `done` is not called.
void WebKitFindEngine::countMatches(const std::string& query, std::function<void(std::optional<long>)> done) {
    GObjectRef<WebKitWebView> page = view();
    if (!page) return;
    // Start the engine's find afresh, so the first match follows the count.
    webkit_find_controller_search_finish(controller_.get());
    // Forgetting the text makes the next `find` search anew even for the same query.
    searched_.reset();
    pendingFinds_.clear();
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    // Passed as a value, not pasted into the script text, so quotes in the query need no escaping.
    g_variant_dict_insert(&arguments, "query", "s", query.c_str());
    callScript(page.get(), countingScript(), g_variant_dict_end(&arguments), scriptReply<std::optional<long>, ReadCount>(),
               new Reply<std::optional<long>>{std::move(done)});
}

void WebKitFindEngine::find(const std::string& query, bool backwards, std::function<void(bool)> done) {
    if (!hasPage()) return;
    // Queued before the controller is asked, so its signal finds the callback waiting.
    pendingFinds_.push_back(std::move(done));
    // Finding "cat" twice searches, then advances; "dog" after that starts a new search. An unset
    // `searched_` equals no query, not even an empty one.
    if (searched_ == query) {
        if (backwards) {
            webkit_find_controller_search_previous(controller_.get());
        } else {
            webkit_find_controller_search_next(controller_.get());
        }
        return;
    }
    searched_ = query;
    guint32 options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    if (backwards) options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
    // The limit applies to the controller's search only; the counting script does not receive it.
    webkit_find_controller_search(controller_.get(), query.c_str(), options, highlightedMatches);
}

void WebKitFindEngine::answerFind(bool found) {
    if (pendingFinds_.empty()) return;  // a find from before the last restart
    // Taken off the queue before it runs, because `done` may call `find` or `clear` and change the
    // queue.
    auto done = std::move(pendingFinds_.front());
    pendingFinds_.pop_front();
    done(found);
}

void WebKitFindEngine::foundText(WebKitFindController*, guint, gpointer self) {
    static_cast<WebKitFindEngine*>(self)->answerFind(true);
}

void WebKitFindEngine::failedToFindText(WebKitFindController*, gpointer self) {
    static_cast<WebKitFindEngine*>(self)->answerFind(false);
}

void WebKitFindEngine::clear() {
    GObjectRef<WebKitWebView> page = view();
    if (!page) return;
    webkit_find_controller_search_finish(controller_.get());
    searched_.reset();
    pendingFinds_.clear();
    // Ending the search does not cover the page's own selection, so a script removes it. The reply
    // does nothing but must be callable, since `scriptReply` invokes it.
    callScript(page.get(), "getSelection().removeAllRanges();", nullptr, scriptReply<bool, ReadNothing>(),
               new Reply<bool>{[](bool) {}});
}

// With nothing selected the answer is an empty string; an empty optional means the script failed
// or gave no string.
void WebKitFindEngine::selectedText(std::function<void(std::optional<std::string>)> done) {
    GObjectRef<WebKitWebView> page = view();
    if (!page) return;
    callScript(page.get(), "return String(getSelection());", nullptr, scriptReply<std::optional<std::string>, ReadText>(),
               new Reply<std::optional<std::string>>{std::move(done)});
}

void WebKitFindEngine::focusPage() {
    GObjectRef<WebKitWebView> page = view();
    if (!page) return;
    gtk_widget_grab_focus(GTK_WIDGET(page.get()));
}

}  // namespace korvalin
