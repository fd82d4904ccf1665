/*
 * Checks which paths written by an extension name a package file: one leading slash is dropped,
 * while an empty path, or one with an empty, "." or ".." segment, gives no path at all.
 */
#include <gtest/gtest.h>

#include "extensions/engine/ExtensionScheme.h"

namespace korvalin::apptest {
namespace {

TEST(ExtensionSchemeTest, PathsAsExtensionsWriteThemNameFilesInsideThePackageOnly) {
    const std::pair<const char*, std::optional<std::filesystem::path>> cases[] = {
        {"content.js", "content.js"},   {"/content.js", "content.js"}, {"styles/page.css", "styles/page.css"},
        {"../secret", std::nullopt},    {"a//b.js", std::nullopt},     {"./a.js", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [written, expected] : cases) {
        SCOPED_TRACE(written);
        EXPECT_EQ(ExtensionScheme::writtenPackagePath(written), expected);
    }
}

}  // namespace
}  // namespace korvalin::apptest
