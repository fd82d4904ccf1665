/*
 * Passes the low-memory signal of GIO's monitor on as warned; a given monitor gains a reference
 * here, while the default one arrives with a reference to adopt.
 */
#include "platform/LowMemoryWarnings.h"

namespace korvalin {

LowMemoryWarnings::LowMemoryWarnings(GMemoryMonitor* monitor)
    : monitor_(monitor ? GObjectRef<GMemoryMonitor>::retain(monitor)
                       : GObjectRef<GMemoryMonitor>::adopt(g_memory_monitor_dup_default())) {
    if (monitor_)
        warning_ = SignalConnection(monitor_.get(), g_signal_connect(monitor_.get(), "low-memory-warning",
                                                                     G_CALLBACK(&LowMemoryWarnings::onWarning), this));
}

void LowMemoryWarnings::onWarning(GMemoryMonitor*, GMemoryMonitorWarningLevel level, gpointer self) {
    // The levels are ordered numbers, so medium and critical pass too.
    if (level < G_MEMORY_MONITOR_WARNING_LEVEL_LOW) return;
    static_cast<LowMemoryWarnings*>(self)->warned.emit();
}

}  // namespace korvalin
