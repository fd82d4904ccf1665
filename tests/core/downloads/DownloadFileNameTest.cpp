/*
 * Checks how a suggested download name is split into a base and an extension, which are then
 * joined again either whole or with a number between them. Tables of names cover splitting,
 * reducing a path to one file name, and shortening. The shortening test also creates and renames
 * files in a temporary folder, so the byte limit is tried against a real file system.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "downloads/DownloadFileName.h"

using namespace korvalin;

TEST(DownloadFileNameTest, SplitsBaseAndExtensionKeepingTarWithItsCompression) {
    struct Case {
        std::string suggested;
        DownloadFileName expected;
        const char* firstNumbered;
    };
    // A dot at the very start or end opens no extension, so the number goes last, as in ".profile
    // (1)".
    const Case cases[] = {
        {"report.pdf", {"report", ".pdf"}, "report (1).pdf"},
        {"archive.tar.gz", {"archive", ".tar.gz"}, "archive (1).tar.gz"},
        {"backup.tar", {"backup", ".tar"}, "backup (1).tar"},
        {"notes.txt.bak", {"notes.txt", ".bak"}, "notes.txt (1).bak"},
        {"README", {"README", ""}, "README (1)"},
        {".profile", {".profile", ""}, ".profile (1)"},
        {"notes.", {"notes.", ""}, "notes. (1)"},
        {"crème brûlée.html", {"crème brûlée", ".html"}, "crème brûlée (1).html"},
        {"", {"Download", ""}, "Download (1)"},
    };
    for (const Case& c : cases) {
        DownloadFileName name = DownloadFileName::from(c.suggested);
        EXPECT_EQ(name, c.expected) << c.suggested;
        EXPECT_EQ(name.numbered(1), c.firstNumbered);
    }
}

TEST(DownloadFileNameTest, KeepsOnlyOneFileNameInsideTheFolder) {
    struct Case {
        std::string suggested;
        const char* expected;
    };
    // The last path component counts once trailing slashes are gone; if that leaves nothing, "."
    // or "..", the name is "Download". The explicit length 9 keeps the zero byte inside the
    // string, which would otherwise end at "evil".
    const Case cases[] = {
        {"../../.bashrc", ".bashrc"},
        {"/etc/passwd", "passwd"},
        {"dir/sub/file.txt", "file.txt"},
        {"trailing/slash/", "slash"},
        {"/", "Download"},
        {".", "Download"},
        {"..", "Download"},
        {"a/..", "Download"},
        {std::string("evil\0.txt", 9), "Download"},
        {"back\\slash.txt", "back\\slash.txt"},  // a plain character in a Linux file name
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DownloadFileName::from(c.suggested).whole(), c.expected) << c.suggested;
    }
}

TEST(DownloadFileNameTest, ShortensANameTooLongForTheFileSystemKeepingItsExtension) {
    struct Case {
        std::string suggested;
        const char* extension;
    };
    std::string accents;
    for (int i = 0; i < 150; ++i) accents += "é";  // two bytes each: a cut must not split one
    // The leading x shifts each two-byte character by one byte, so between them the two accent
    // cases meet the limit at both an even and an odd offset.
    const Case cases[] = {
        {std::string(300, 'a') + ".tar.gz", ".tar.gz"},
        {accents + ".pdf", ".pdf"},
        {"x" + accents, ""},
        {"a." + std::string(300, 'b'), ""},  // no file type is that long: the name is cut as a whole
    };
    // The caller owns the returned string, so it is copied into a path before g_free.
    char* made = g_dir_make_tmp("korvalin-names-XXXXXX", nullptr);
    ASSERT_TRUE(made);
    const std::filesystem::path folder = made;
    g_free(made);
    for (const Case& c : cases) {
        DownloadFileName name = DownloadFileName::from(c.suggested);
        // The number takes its room from the base: " (123)" needs six bytes, yet the result must
        // still fit and keep its extension.
        for (const std::string& whole : {name.whole(), name.numbered(1), name.numbered(123)}) {
            EXPECT_LE(whole.size(), DownloadFileName::maximumBytes) << c.suggested;
            // The engine writes the file in progress beside it under a longer name, then renames it.
            const std::filesystem::path partial = folder / (whole + std::string(DownloadFileName::partialSuffix));
            // The temporary stream closes the file at the end of this statement, before the
            // rename.
            EXPECT_TRUE(std::ofstream(partial).good()) << partial;
            std::error_code error;
            std::filesystem::rename(partial, folder / whole, error);
            EXPECT_FALSE(error) << error.message();
            // One byte may stay unused where the next character needs two.
            EXPECT_GE(whole.size(), DownloadFileName::maximumBytes - 1) << "only what does not fit goes";
            EXPECT_TRUE(g_utf8_validate(whole.data(), static_cast<gssize>(whole.size()), nullptr)) << whole;
            EXPECT_TRUE(whole.ends_with(c.extension)) << whole;
        }
        EXPECT_TRUE(name.numbered(123).ends_with(std::string(" (123)") + c.extension));
        EXPECT_TRUE(c.suggested.starts_with(name.base));
    }
    std::filesystem::remove_all(folder);
}
