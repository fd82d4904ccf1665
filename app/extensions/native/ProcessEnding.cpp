/*
 * Ends child programs in two steps and ties their life to the parent's; the timer holds its own
 * process reference, released by g_object_unref after it fires.
 */
#include "extensions/native/ProcessEnding.h"

#include <sys/prctl.h>

#include <csignal>

namespace korvalin {

void endProcess(GSubprocess* process, std::chrono::milliseconds grace) {
    g_subprocess_send_signal(process, SIGTERM);
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(grace.count()),
        [](gpointer data) -> gboolean {
            g_subprocess_force_exit(G_SUBPROCESS(data));
            return G_SOURCE_REMOVE;
        },
        g_object_ref(process), g_object_unref);
}

// The setting survives the exec that follows.
void dieWithParent(gpointer) { prctl(PR_SET_PDEATHSIG, SIGKILL); }

}  // namespace korvalin
