/*
 * Builds the data, cache and config folders, each ending in `applicationID`.
 */
#include "shell/AppPaths.h"

#include <glib.h>

namespace korvalin {

AppPaths AppPaths::standard() {
    return {std::filesystem::path(g_get_user_data_dir()) / applicationID,
            std::filesystem::path(g_get_user_cache_dir()) / applicationID,
            std::filesystem::path(g_get_user_config_dir()) / applicationID};
}

AppPaths AppPaths::under(const std::filesystem::path& root) {
    // The extra level keeps the three apart, which would otherwise be one folder.
    return {root / "data" / applicationID, root / "cache" / applicationID, root / "config" / applicationID};
}

}  // namespace korvalin
