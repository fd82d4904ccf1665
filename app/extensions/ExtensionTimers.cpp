/*
 * Runs delayed calls as one-shot GLib timeouts and keeps in sources_ just the waits still pending,
 * so cancel() and the destructor never remove a source that has already run.
 */
#include "extensions/ExtensionTimers.h"

#include <glib.h>

#include <memory>

namespace korvalin {

struct MainLoopTimers::Wait {
    MainLoopTimers* owner;
    ID id;
    std::function<void()> call;
};

MainLoopTimers::~MainLoopTimers() {
    // GLib frees each Wait through its destroy callback as the source goes.
    for (const auto& [id, source] : sources_) g_source_remove(source);
}

double MainLoopTimers::now() const {
    return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC;
}

ExtensionTimers::ID MainLoopTimers::after(double seconds, std::function<void()> call) {
    ID id = next_++;
    // Rounds to the nearest millisecond: 0.0126 s gives 12.6 + 0.5 = 13.1, cut to 13.
    auto milliseconds = static_cast<guint>(seconds * 1000 + 0.5);
    sources_[id] = g_timeout_add_full(
        G_PRIORITY_DEFAULT, milliseconds,
        [](gpointer data) -> gboolean {
            auto wait = static_cast<Wait*>(data);
            // Forgotten first: the call may start or cancel other waits.
            wait->owner->sources_.erase(wait->id);
            std::function<void()> call = std::move(wait->call);
            call();
            return G_SOURCE_REMOVE;
        },
        new Wait{this, id, std::move(call)}, [](gpointer data) { delete static_cast<Wait*>(data); });
    return id;
}

void MainLoopTimers::cancel(ID id) {
    auto found = sources_.find(id);
    if (found == sources_.end()) return;
    g_source_remove(found->second);
    sources_.erase(found);
}

}  // namespace korvalin
