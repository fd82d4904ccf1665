#pragma once

#include <functional>

#include <glib.h>

namespace korvalin {

// Runs `function` later on `context` from an idle source. g_main_context_invoke
// would run it right on the calling (worker) thread whenever the context is not
// being iterated at that moment, which is exactly when it must not. `what` names
// the work in the log line written when the function throws.
void postToMainContext(GMainContext* context, std::function<void()> function, const char* what);

}  // namespace korvalin
