/*
 * Builds the application's folder paths, either from the user's directories as GLib reports them
 * or below a given root; it creates nothing on disk.
 */
#include "common/AppPaths.h"

#include <glib.h>

namespace korvalin {

AppPaths AppPaths::standard() {
    // Null when no download folder is configured; "Downloads" in the home folder is used then.
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return {std::filesystem::path(g_get_user_data_dir()) / applicationID,
            std::filesystem::path(g_get_user_cache_dir()) / applicationID,
            std::filesystem::path(g_get_user_config_dir()) / applicationID,
            downloads ? std::filesystem::path(downloads) : std::filesystem::path(g_get_home_dir()) / "Downloads"};
}

AppPaths AppPaths::under(const std::filesystem::path& root) {
    return {root / "data" / applicationID, root / "cache" / applicationID, root / "config" / applicationID,
            root / "Downloads"};
}

}  // namespace korvalin
