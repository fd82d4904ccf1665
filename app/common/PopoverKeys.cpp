/*
 * The mark is data stored on the popover object itself, so no table of popovers is kept and the
 * mark goes with the popover when it is finalized.
 */
#include "common/PopoverKeys.h"

namespace korvalin {

namespace {

constexpr const char* placedKey = "korvalin-keys-placed-by-owner";

}  // namespace

void markKeysPlacedByOwner(GtkWidget* popover) {
    g_object_set_data(G_OBJECT(popover), placedKey, GINT_TO_POINTER(1));
}

void clearKeysPlacedByOwner(GtkWidget* popover) {
    g_object_set_data(G_OBJECT(popover), placedKey, nullptr);
}

bool takeKeysPlacedByOwner(GtkWidget* popover) {
    const bool placed = g_object_get_data(G_OBJECT(popover), placedKey) != nullptr;
    clearKeysPlacedByOwner(popover);
    return placed;
}

}  // namespace korvalin
