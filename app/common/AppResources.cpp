/*
 * Reads files compiled into the program as strings and makes its icon folder known to the
 * display's icon theme.
 */
#include "common/AppResources.h"

#include <gtk/gtk.h>

// C linkage keeps the name unmangled, so the linker finds the C function.
extern "C" GResource* korvalin_app_get_resource(void);

namespace korvalin {

GResource* AppResources::get() {
    return korvalin_app_get_resource();
}

std::string AppResources::text(const std::string& path, GResource* bundle) {
    GBytes* bytes =
        g_resource_lookup_data(bundle ? bundle : get(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    // A failed lookup gives an empty string, the same result as an empty resource.
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // Copied by size, so zero bytes inside survive and the GBytes can be released.
    std::string result(data, size);
    g_bytes_unref(bytes);
    return result;
}

std::string AppResources::expression(const std::string& path, GResource* bundle) {
    std::string result = text(path, bundle);
    while (!result.empty() && (result.back() == ';' || g_ascii_isspace(result.back()))) result.pop_back();
    return result;
}

void AppResources::provideIcon() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    constexpr const char* path = "/io/korvalin/Browser/icons/hicolor";
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
    char** paths = gtk_icon_theme_get_resource_path(theme);
    // The theme is asked whether it has the path, so repeated calls don't add it twice.
    bool known = paths && g_strv_contains(paths, path);
    g_strfreev(paths);
    if (known) return;
    // Registered with the program's resources, which referring to them here links in.
    g_resources_register(get());
    gtk_icon_theme_add_resource_path(theme, path);
}

}  // namespace korvalin
