#include "extensions/engine/DocumentIdle.h"

#include <memory>

namespace korvalin {

namespace {

// What the document answers once it is parsed: its address, to tell it from the one it replaces.
constexpr const char* parsedAddress =
    "if (document.readyState === 'loading')"
    "  await new Promise((done) => document.addEventListener('DOMContentLoaded', done, {once: true}));"
    "return location.href;";

struct Wait {
    WebKitWebView* view = nullptr;  // none once it went
    std::string world;
    std::function<void(bool)> then;  // none once called
    gulong handler = 0;
    unsigned asked = 0;          // the latest question; answers to earlier ones are stale
    std::shared_ptr<Wait> keep;  // itself, until it is done
};

struct Answer {
    std::shared_ptr<Wait> wait;
    unsigned asked;
};

void viewWent(gpointer data, GObject*);

void finish(Wait& wait, bool present) {
    if (!wait.then) return;
    if (wait.view) {
        g_signal_handler_disconnect(wait.view, wait.handler);
        g_object_weak_unref(G_OBJECT(wait.view), &viewWent, &wait);
        wait.view = nullptr;
    }
    auto then = std::move(wait.then);
    wait.then = nullptr;
    auto self = std::move(wait.keep);  // lives to the end of this call
    then(present);
}

// Told on the next turn: the view is being disposed of now.
void viewWent(gpointer data, GObject*) {
    auto wait = static_cast<Wait*>(data);
    wait->view = nullptr;
    g_idle_add(
        [](gpointer data) {
            std::unique_ptr<std::shared_ptr<Wait>> wait(static_cast<std::shared_ptr<Wait>*>(data));
            finish(**wait, false);
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Wait>(wait->keep));
}

void ask(Wait& wait) {
    webkit_web_view_call_async_javascript_function(
        wait.view, parsedAddress, -1, nullptr, wait.world.c_str(), nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            std::string address;
            if (value) {
                char* text = jsc_value_to_string(value);
                address = text ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            g_clear_error(&error);
            Wait& wait = *answer->wait;
            if (!wait.then || !wait.view || answer->asked != wait.asked) return;
            const char* loading = webkit_web_view_get_uri(wait.view);
            // Else the answer came from the document being replaced: the load's next step asks again.
            if (!webkit_web_view_is_loading(wait.view) || (loading && address == loading)) finish(wait, true);
        },
        new Answer{wait.keep, ++wait.asked});
}

}  // namespace

void whenDocumentIdle(WebKitWebView* view, const std::string& world, std::function<void(bool present)> then) {
    if (!webkit_web_view_is_loading(view)) {
        then(true);
        return;
    }
    auto wait = std::make_shared<Wait>();
    wait->view = view;
    wait->world = world;
    wait->then = std::move(then);
    wait->keep = wait;
    g_object_weak_ref(G_OBJECT(view), &viewWent, wait.get());
    // A commit brings the new document; the finish (also of a load that failed) ends the load.
    wait->handler =
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED)
                                 ask(*static_cast<Wait*>(data));
                         }),
                         wait.get());
    ask(*wait);
}

}  // namespace korvalin
