#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalin {

// The desktop knows an application by its desktop entry: the default-browser
// switch, notifications and the location portal all look it up by the
// application's ID. A browser started from its build folder has none
// installed, so it writes one of its own that starts the running program.
class DesktopEntry {
public:
    // The folders the desktop reads entries from (each with an
    // "applications" folder): the user's own first, then the system's.
    struct Folders {
        std::filesystem::path dataHome;
        std::vector<std::filesystem::path> dataDirs;
        static Folders standard();
    };

    // `entry` with its command line starting `executable` and its icon the file `icon`.
    static std::string forExecutable(std::string_view entry, const std::filesystem::path& executable,
                                     const std::filesystem::path& icon);

    // When no entry `desktopID` is installed, writes `entry` for `executable`,
    // with the icon `iconSVG`, into the user's folders. An entry written so
    // earlier for another copy of the program is rewritten for this one; one
    // installed otherwise is left alone. The reason when writing fails.
    static std::optional<std::string> installIfMissing(const std::string& desktopID, const Folders& folders,
                                                       const std::filesystem::path& executable,
                                                       std::string_view entry, std::string_view iconSVG);

    // The key that marks an entry the program wrote itself.
    static constexpr const char* writtenKey = "X-Korvalin-Written";
};

}  // namespace korvalin
