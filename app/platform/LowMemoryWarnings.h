#pragma once

#include <gio/gio.h>
#include <sigc++/signal.h>

#include "common/GObjectRef.h"
#include "common/SignalConnection.h"

namespace korvalin {

// The desktop's warnings that memory runs low, from the level "low" up.
class LowMemoryWarnings {
public:
    // Follows the given monitor; without one, the desktop's.
    explicit LowMemoryWarnings(GMemoryMonitor* monitor = nullptr);
    LowMemoryWarnings(const LowMemoryWarnings&) = delete;
    LowMemoryWarnings& operator=(const LowMemoryWarnings&) = delete;

    sigc::signal<void()> warned;

private:
    static void onWarning(GMemoryMonitor*, GMemoryMonitorWarningLevel level, gpointer self);

    GObjectRef<GMemoryMonitor> monitor_;
    SignalConnection warning_;
};

}  // namespace korvalin
