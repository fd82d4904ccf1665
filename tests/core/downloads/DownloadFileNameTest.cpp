#include <gtest/gtest.h>

#include <string>

#include "downloads/DownloadFileName.h"

using namespace korvalin;

TEST(DownloadFileNameTest, SplitsBaseAndExtensionKeepingTarWithItsCompression) {
    struct Case {
        std::string suggested;
        DownloadFileName expected;
        const char* firstNumbered;
    };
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
