#include <gtest/gtest.h>

#include "platform/DesktopEntry.h"
#include "support/TempFolder.h"

namespace korvalin {
namespace {

using apptest::TempFolder;

const std::string entry =
    "[Desktop Entry]\nType=Application\nName=Korvalin\nExec=korvalin %U\nIcon=io.korvalin.Browser\n"
    "MimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n";
const std::string id = "io.korvalin.Browser.desktop";

std::string read(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(DesktopEntry, StartsTheProgramAtItsPathQuotedAsDesktopEntriesQuote) {
    EXPECT_EQ(DesktopEntry::forExecutable(entry, "/home/a b/build/app/korvalin", "/home/a b/icon.svg"),
              "[Desktop Entry]\nX-Korvalin-Written=true\nType=Application\nName=Korvalin\n"
              "Exec=\"/home/a b/build/app/korvalin\" %U\nIcon=/home/a b/icon.svg\n"
              "MimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n");
    // Quotes, dollars, backticks and backslashes escaped, then backslashes once more; percent signs doubled.
    const std::string odd = DesktopEntry::forExecutable("[Desktop Entry]\nExec=x\n", "/o\"d$d`\\50%/k", "/i");
    EXPECT_NE(odd.find("Exec=\"/o\\\\\"d\\\\$d\\\\`\\\\\\\\50%%/k\" %U\n"), std::string::npos) << odd;
}

TEST(DesktopEntry, IsWrittenWithItsIconOnlyWhenNoneIsInstalled) {
    TempFolder folder;
    const DesktopEntry::Folders folders{folder.path() / "home", {folder.path() / "usr"}};
    const auto ownEntry = folder.path() / "home" / "applications" / id;
    const auto icon = folder.path() / "home" / "icons" / "hicolor" / "scalable" / "apps" / "io.korvalin.Browser.svg";

    // A fresh home: the entry and its icon are written for this program.
    EXPECT_EQ(DesktopEntry::installIfMissing(id, folders, "/build/app/korvalin", entry, "<svg/>"), std::nullopt);
    EXPECT_EQ(read(ownEntry), DesktopEntry::forExecutable(entry, "/build/app/korvalin", icon));
    EXPECT_EQ(read(icon), "<svg/>");

    // Another copy of the program started: its own entry replaces the one written for the first.
    EXPECT_EQ(DesktopEntry::installIfMissing(id, folders, "/other/korvalin", entry, "<svg/>"), std::nullopt);
    EXPECT_EQ(read(ownEntry), DesktopEntry::forExecutable(entry, "/other/korvalin", icon));

    // An entry the user wrote is theirs.
    std::ofstream(ownEntry) << "[Desktop Entry]\nExec=mine\n";
    EXPECT_EQ(DesktopEntry::installIfMissing(id, folders, "/build/app/korvalin", entry, "<svg/>"), std::nullopt);
    EXPECT_EQ(read(ownEntry), "[Desktop Entry]\nExec=mine\n");

    // An installed program's entry is left alone and none is written.
    std::filesystem::remove(ownEntry);
    std::filesystem::create_directories(folder.path() / "usr" / "applications");
    std::ofstream(folder.path() / "usr" / "applications" / id) << entry;
    EXPECT_EQ(DesktopEntry::installIfMissing(id, folders, "/build/app/korvalin", entry, "<svg/>"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(ownEntry));
}

TEST(DesktopEntry, SaysWhyItCouldNotWrite) {
    TempFolder folder;
    std::ofstream(folder.path() / "home") << "a file where the folder should be";
    const DesktopEntry::Folders folders{folder.path() / "home", {}};
    std::optional<std::string> failure =
        DesktopEntry::installIfMissing(id, folders, "/build/app/korvalin", entry, "<svg/>");
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->empty());
}

}  // namespace
}  // namespace korvalin
