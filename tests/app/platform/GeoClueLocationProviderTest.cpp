/*
 * Checks how D-Bus and GIO errors are sorted into refusals, such as access denied or a missing
 * service, and plain failures such as a timeout. The errors are built with the table of cases, and
 * the loop frees each one after its last use.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/GeoClueLocationProvider.h"

using korvalin::GeoClueLocationProvider;

namespace {

TEST(GeoClueLocationProvider, TellsARefusedOrMissingServiceFromAFailure) {
    struct Case {
        GError* error;
        bool refusal;
    };
    const Case cases[] = {
        {g_error_new_literal(G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, "the agent said no"), true},
        {g_error_new_literal(G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, "no GeoClue"), true},
        {g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no system bus"), true},
        {g_dbus_error_new_for_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "refused"), true},
        {g_error_new_literal(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "too slow"), false},
        {g_dbus_error_new_for_dbus_error("org.freedesktop.GeoClue2.Error", "no source"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GeoClueLocationProvider::isRefusal(c.error), c.refusal) << c.error->message;
        g_error_free(c.error);
    }
    // With no error there was no refusal, so null must be accepted and give false.
    EXPECT_FALSE(GeoClueLocationProvider::isRefusal(nullptr));
}

}  // namespace
