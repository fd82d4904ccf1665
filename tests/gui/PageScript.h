#pragma once

#include <webkit/webkit.h>

#include <chrono>
#include <memory>
#include <string>

#include "gui/MainLoop.h"

namespace korvalin::guitest {

// The outcome of an asynchronous function run in a page: its result as text,
// or "exception: " and the error.
struct PageScriptResult {
    bool done = false;
    std::string text;
};

// Starts `body` (a function body that may await) in the page's world, or in
// the script world named; the result arrives while the main loop turns.
inline std::shared_ptr<PageScriptResult> startPageScript(WebKitWebView* view, const std::string& body,
                                                         const char* world = nullptr) {
    auto result = std::make_shared<PageScriptResult>();
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, world, nullptr, nullptr,
        [](GObject* source, GAsyncResult* outcome, gpointer data) {
            std::unique_ptr<std::shared_ptr<PageScriptResult>> held(static_cast<std::shared_ptr<PageScriptResult>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), outcome, &error);
            if (value) {
                char* text = jsc_value_to_string(value);
                (*held)->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else {
                (*held)->text = std::string("exception: ") + (error ? error->message : "");
                g_clear_error(&error);
            }
            (*held)->done = true;
        },
        new std::shared_ptr<PageScriptResult>(result));
    return result;
}

// The awaited result of `body` in the page world, as text.
inline std::string pageResult(WebKitWebView* view, const std::string& body) {
    auto result = startPageScript(view, body);
    runUntil([&] { return result->done; });
    return result->done ? result->text : "no answer";
}

// The text the page shows, as a user reads it.
inline std::string pageText(WebKitWebView* view) {
    return pageResult(view, "return document.body ? document.body.innerText : '';");
}

// The awaited result of `body` in the page, or in the script world named, as
// text; empty when no answer came in time.
inline std::string scriptText(WebKitWebView* view, const std::string& body, std::chrono::milliseconds timeout,
                              const char* world = nullptr) {
    auto result = startPageScript(view, body, world);
    runUntil([&] { return result->done; }, timeout);
    return result->text;
}

// Whether the view has finished loading `address` (or what it loads, when no
// address is given).
inline bool pageHasLoaded(WebKitWebView* view, const std::string& address = {}) {
    const char* uri = webkit_web_view_get_uri(view);
    return !webkit_web_view_is_loading(view) && (address.empty() || (uri && address == uri));
}

// Whether, beyond that, the document itself is complete. The empty first
// document of a new view is complete too: with an address, only that page's
// document counts, so no script runs into the navigation.
inline bool pageIsComplete(WebKitWebView* view, const std::string& address = {},
                           std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    if (!pageHasLoaded(view)) return false;
    if (address.empty()) return scriptText(view, "return document.readyState;", timeout) == "complete";
    return scriptText(view, "return location.href + ' ' + document.readyState;", timeout) == address + " complete";
}

// A page-side call of getCurrentPosition that gives "latitude longitude speed"
// or "error code message".
inline const char* currentPositionScript =
    "return await new Promise(done => navigator.geolocation.getCurrentPosition("
    "  p => done(p.coords.latitude + ' ' + p.coords.longitude + ' ' + p.coords.speed),"
    "  e => done('error ' + e.code + ' ' + e.message)));";

inline const char* permissionStateScript =
    "return (await navigator.permissions.query({name: 'geolocation'})).state;";

}  // namespace korvalin::guitest
