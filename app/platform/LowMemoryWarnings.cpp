#include "platform/LowMemoryWarnings.h"

namespace korvalin {

LowMemoryWarnings::LowMemoryWarnings(GMemoryMonitor* monitor)
    : monitor_(monitor ? GObjectRef<GMemoryMonitor>::retain(monitor)
                       : GObjectRef<GMemoryMonitor>::adopt(g_memory_monitor_dup_default())) {
    if (monitor_)
        handler_ = g_signal_connect(monitor_.get(), "low-memory-warning", G_CALLBACK(&LowMemoryWarnings::onWarning),
                                    this);
}

LowMemoryWarnings::~LowMemoryWarnings() {
    if (handler_) g_signal_handler_disconnect(monitor_.get(), handler_);
}

void LowMemoryWarnings::onWarning(GMemoryMonitor*, GMemoryMonitorWarningLevel level, gpointer self) {
    if (level < G_MEMORY_MONITOR_WARNING_LEVEL_LOW) return;
    static_cast<LowMemoryWarnings*>(self)->warned.emit();
}

}  // namespace korvalin
