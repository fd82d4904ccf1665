/*
 * Turns a package into an extension object: a folder is read in place, a regular file is first
 * unpacked into `unpackFolder`, and the manifest is then read with the user's locales.
 */
#include "extensions/engine/WebKitExtension.h"

#include <glib.h>

#include <system_error>

#include "base/Error.h"
#include "extensions/PackageArchive.h"

namespace korvalin {

std::shared_ptr<WebKitExtension> WebKitExtension::read(const std::filesystem::path& files,
                                                       const std::filesystem::path& unpackFolder) {
    std::error_code error;
    // Links are not followed, so a link to a folder or archive counts as neither and ends in the
    // error below.
    auto status = std::filesystem::symlink_status(files, error);
    std::filesystem::path root = files;
    if (std::filesystem::is_regular_file(status)) {
        // The earlier copy goes first, or files absent from the new archive would remain.
        std::filesystem::remove_all(unpackFolder, error);
        std::filesystem::create_directories(unpackFolder.parent_path(), error);
        PackageArchive::extract(files, unpackFolder);
        root = unpackFolder;
    } else if (!std::filesystem::is_directory(status)) {
        throw Error("The extension's files are missing.");
    }
    std::vector<std::string> locales;
    for (auto names = g_get_language_names(); *names; ++names) {
        std::string name = *names;
        // "en_GB.UTF-8" and "en_GB@euro" name the locale "en_GB".
        name = name.substr(0, name.find_first_of(".@"));
        // Checked after the cut, so "C.UTF-8" is dropped too. The order of preference is kept.
        if (!name.empty() && name != "C" && name != "POSIX") locales.push_back(name);
    }
    return std::make_shared<WebKitExtension>(root, ExtensionManifest::read(root, locales));
}

}  // namespace korvalin
