#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/AppPaths.h"

namespace korvalin {
namespace {

// The system hands links to the application named by this entry; its file name
// must be the application ID, or the desktop cannot match the running program to it.
TEST(DesktopEntry, DeclaresTheWebSchemesAndStartsTheProgramWithTheirLinks) {
    std::filesystem::path resources(KORVALIN_RESOURCES);
    std::filesystem::path entry = resources / AppPaths::applicationID;
    entry += ".desktop";
    GKeyFile* keys = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(keys, entry.c_str(), G_KEY_FILE_NONE, nullptr)) << entry;

    auto text = [&](const char* key) {
        gchar* value = g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
        std::string result = value ? value : "";
        g_free(value);
        return result;
    };
    EXPECT_EQ(text(G_KEY_FILE_DESKTOP_KEY_TYPE), "Application");
    EXPECT_EQ(text(G_KEY_FILE_DESKTOP_KEY_EXEC), "korvalin %U");
    EXPECT_EQ(text(G_KEY_FILE_DESKTOP_KEY_ICON), AppPaths::applicationID);
    std::filesystem::path icon = resources / "icons/hicolor/scalable/apps" / AppPaths::applicationID;
    icon += ".svg";
    EXPECT_TRUE(std::filesystem::exists(icon));

    gchar** types =
        g_key_file_get_string_list(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, nullptr, nullptr);
    std::set<std::string> mimeTypes;
    for (gchar** type = types; type && *type; ++type) mimeTypes.insert(*type);
    g_strfreev(types);
    EXPECT_EQ(mimeTypes, (std::set<std::string>{"x-scheme-handler/http", "x-scheme-handler/https", "text/html"}));
    g_key_file_free(keys);
}

}  // namespace
}  // namespace korvalin
