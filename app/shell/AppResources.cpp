#include "shell/AppResources.h"

#include <gtk/gtk.h>

extern "C" GResource* korvalin_app_get_resource(void);

namespace korvalin {

GResource* AppResources::get() {
    return korvalin_app_get_resource();
}

void AppResources::provideIcon() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    // Registered with the program's resources, which referring to them here links in.
    g_resources_register(get());
    gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(display), "/io/korvalin/Browser/icons/hicolor");
}

}  // namespace korvalin
