/*
 * Adapts a given desktop entry to the running executable and keeps the result in the user's data
 * folder. The install step first looks for reasons to leave things alone, then writes the icon,
 * then the entry. The adapted text carries a marker key, which a later run reads back to tell its
 * own entry from one put there by other means. Files are written only when their contents differ,
 * and a failure comes back as text.
 */
#include "platform/DesktopEntry.h"

#include <glib.h>

#include <fstream>
#include <sstream>

namespace korvalin {

namespace {

// One argument of an Exec line, quoted as desktop entries quote, then
// escaped as the entry's string values are.
std::string execArgument(const std::string& argument) {
    // The order of the two passes matters: quoting adds backslashes that the second pass must
    // double. /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b", and a backslash in the path ends
    // up as four.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        // A single % would start a field code such as %U, so a literal one is doubled.
        if (c == '%') quoted += '%';
    }
    quoted += '"';
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string stringValue(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// An empty file gives an empty string, so none means only that the file could not be opened.
std::optional<std::string> contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<std::string> write(const std::filesystem::path& path, std::string_view text) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return "Creating " + path.parent_path().string() + " failed: " + error.message();
    GError* failure = nullptr;
    // GLib replaces the file as a whole, so a reader does not meet a half-written entry. The
    // length is passed because a string_view need not end in a null.
    if (!g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), &failure)) {
        std::string reason = failure->message;
        g_error_free(failure);
        return reason;
    }
    return std::nullopt;
}

}  // namespace

DesktopEntry::Folders DesktopEntry::Folders::standard() {
    Folders folders{g_get_user_data_dir(), {}};
    for (const char* const* dir = g_get_system_data_dirs(); *dir; ++dir) folders.dataDirs.emplace_back(*dir);
    return folders;
}

std::string DesktopEntry::forExecutable(std::string_view entry, const std::filesystem::path& executable,
                                        const std::filesystem::path& icon) {
    std::string result;
    bool inMainGroup = false;
    std::size_t start = 0;
    while (start < entry.size()) {
        std::size_t end = entry.find('\n', start);
        std::string_view line = entry.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A last line without a line break ends the loop here, and it still gets a break in the
        // result.
        start = end == std::string_view::npos ? entry.size() : end + 1;
        // Other groups, such as desktop actions, keep their own Exec and Icon lines.
        if (line.starts_with("[")) inMainGroup = line == "[Desktop Entry]";
        if (inMainGroup && line.starts_with("Exec=")) {
            result += "Exec=" + execArgument(executable.string()) + " %U\n";
        } else if (inMainGroup && line.starts_with("Icon=")) {
            result += "Icon=" + stringValue(icon.string()) + "\n";
        } else {
            result += std::string(line) + "\n";
            // Directly below the header the marker has a line break before it, which the search in
            // installIfMissing relies on.
            if (line == "[Desktop Entry]") result += std::string(writtenKey) + "=true\n";
        }
    }
    return result;
}

std::optional<std::string> DesktopEntry::installIfMissing(const std::string& desktopID, const Folders& folders,
                                                          const std::filesystem::path& executable,
                                                          std::string_view entry, std::string_view iconSVG) {
    // A line break would end the Exec line early and turn the rest of the path into a line of its
    // own.
    if (executable.string().find_first_of("\n\r") != std::string::npos)
        return "The program's path cannot be named in a desktop entry";
    const std::filesystem::path ownEntry = folders.dataHome / "applications" / desktopID;
    std::error_code ignored;
    for (const std::filesystem::path& folder : folders.dataDirs)
        if (std::filesystem::exists(folder / "applications" / desktopID, ignored)) return std::nullopt;
    std::optional<std::string> present = contents(ownEntry);
    if (present && present->find(std::string("\n") + writtenKey + "=true\n") == std::string::npos)
        return std::nullopt;  // the user's own or an installed one

    // "a.b.desktop" gives "a.b.svg"; an ID without that ending is kept whole, since rfind then
    // returns npos.
    const std::filesystem::path icon = folders.dataHome / "icons" / "hicolor" / "scalable" / "apps" /
                                       (desktopID.substr(0, desktopID.rfind(".desktop")) + ".svg");
    if (contents(icon) != std::string(iconSVG))
        if (auto failure = write(icon, iconSVG)) return failure;
    const std::string text = forExecutable(entry, executable, icon);
    // A program started from another path yields another Exec line, so the texts differ and the
    // entry is rewritten.
    if (present == text) return std::nullopt;
    return write(ownEntry, text);
}

}  // namespace korvalin
