/*
 * Hands a function to a GLib main context as a source that runs once, and logs a standard
 * exception it throws.
 */
#include "storage/MainContextPost.h"

#include <exception>
#include <string>

#include "base/Log.h"

namespace korvalin {

namespace {

struct Posted {
    std::function<void()> function;
    // Kept as a bare pointer, so the text must outlive the source; a string literal does.
    const char* what;
};

}  // namespace

void postToMainContext(GMainContext* context, std::function<void()> function, const char* what) {
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority, where busier sources could hold the function back.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            auto* posted = static_cast<Posted*>(data);
            try {
                posted->function();
            } catch (const std::exception& error) {
                // Nothing above this GLib callback could catch it.
                Logger().error("Database", std::string(posted->what) + " failed: " + error.what());
            }
            return G_SOURCE_REMOVE;
        },
        new Posted{std::move(function), what}, [](gpointer data) { delete static_cast<Posted*>(data); });
    g_source_attach(source, context);
    // The context holds its own reference since the attach; this drops the creator's.
    g_source_unref(source);
}

}  // namespace korvalin
