#pragma once

#include <filesystem>

namespace korvalin {

// Where the application keeps its files. Tests point all three at a
// temporary folder.
struct AppPaths {
    std::filesystem::path dataFolder;       // app.sqlite, Profiles/, Extensions/, WebsiteData/
    std::filesystem::path cacheFolder;      // WebsiteData/ caches
    std::filesystem::path configFolder;     // preferences.ini
    std::filesystem::path downloadsFolder;  // the user's Downloads folder: where downloads go unless another is chosen

    static constexpr const char* applicationID = "io.korvalin.Browser";

    // The user's XDG folders, each with the application's own folder in it.
    static AppPaths standard();
    // Three folders under one root, for tests and throw-away runs.
    static AppPaths under(const std::filesystem::path& root);

    std::filesystem::path appDatabase() const { return dataFolder / "app.sqlite"; }
    std::filesystem::path preferences() const { return configFolder / "preferences.ini"; }

    friend bool operator==(const AppPaths&, const AppPaths&) = default;
};

}  // namespace korvalin
