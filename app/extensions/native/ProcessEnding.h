#pragma once

#include <gio/gio.h>

#include <chrono>

namespace korvalin {

// Ends a child program politely, then surely: SIGTERM now, SIGKILL once
// `grace` has passed on the main context unless it has exited by then. The
// process object is held until then, so callers may release theirs at once.
// Both signals do nothing once the program has exited and been reaped.
void endProcess(GSubprocess* process, std::chrono::milliseconds grace);

// Child setup for programs that must never outlive the browser: they are
// killed when the browser's main thread ends, even when it crashes.
void dieWithParent(gpointer);

}  // namespace korvalin
