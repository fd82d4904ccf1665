/*
 * Checks that a low memory warning passes from a GMemoryMonitor to its watcher, using a small
 * GObject type whose signal the test emits by hand. The watcher lives in an inner scope while the
 * monitor outlives it, so both delivery and disconnection can be seen.
 */
#include <gtest/gtest.h>

#include "platform/LowMemoryWarnings.h"

// A memory monitor the test drives itself: GIO's own ones listen to the system.
struct FakeMemoryMonitor {
    GObject parent;
};
struct FakeMemoryMonitorClass {
    GObjectClass parent;
};
// GMemoryMonitor requires GInitable of its implementers, so the fake type needs this interface
// although there is nothing to set up.
static gboolean fakeInit(GInitable*, GCancellable*, GError**) {
    return TRUE;
}
static void fake_memory_monitor_initable_init(GInitableIface* iface) {
    iface->init = fakeInit;
}
static void fake_memory_monitor_monitor_init(GMemoryMonitorInterface*) {}
G_DEFINE_TYPE_WITH_CODE(FakeMemoryMonitor, fake_memory_monitor, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_INITABLE, fake_memory_monitor_initable_init)
                            G_IMPLEMENT_INTERFACE(G_TYPE_MEMORY_MONITOR, fake_memory_monitor_monitor_init))
static void fake_memory_monitor_class_init(FakeMemoryMonitorClass*) {}
static void fake_memory_monitor_init(FakeMemoryMonitor*) {}

namespace korvalin {
namespace {

TEST(LowMemoryWarningsTest, WarnsFromTheLowLevelUpAndNotOnceGone) {
    GObject* monitor = G_OBJECT(g_object_new(fake_memory_monitor_get_type(), nullptr));
    int warnings = 0;
    {
        LowMemoryWarnings watched(G_MEMORY_MONITOR(monitor));
        watched.warned.connect([&] { ++warnings; });
        struct Case {
            int level;
            int warned;
        } cases[] = {{10, 0},
                     {G_MEMORY_MONITOR_WARNING_LEVEL_LOW, 1},
                     {G_MEMORY_MONITOR_WARNING_LEVEL_MEDIUM, 1},
                     {G_MEMORY_MONITOR_WARNING_LEVEL_CRITICAL, 1}};
        for (const Case& c : cases) {
            // Reset for each row, so that a row counts its own emission and not the sum so far.
            warnings = 0;
            g_signal_emit_by_name(monitor, "low-memory-warning", static_cast<GMemoryMonitorWarningLevel>(c.level));
            EXPECT_EQ(warnings, c.warned) << "level " << c.level;
        }
    }
    // The watcher is gone but the monitor is still alive; a handler left connected would run here
    // and raise the count.
    warnings = 0;
    g_signal_emit_by_name(monitor, "low-memory-warning", G_MEMORY_MONITOR_WARNING_LEVEL_CRITICAL);
    EXPECT_EQ(warnings, 0);
    g_object_unref(monitor);
}

}  // namespace
}  // namespace korvalin
