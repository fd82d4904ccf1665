/*
 * Works out a download's file name and its share done from its fields.
 */
#include "downloads/Download.h"

#include <algorithm>

#include "base/FileURL.h"

namespace korvalin {

std::string Download::fileName() const {
    if (auto path = filePath(fileURL)) return path->filename().string();
    std::string_view path = fileURL.path();
    // Without a '/', npos + 1 wraps to 0 and the whole path is taken.
    return std::string(path.substr(path.rfind('/') + 1));
}

std::optional<double> Download::fractionCompleted() const {
    if (!expectedBytes || *expectedBytes < 1) return std::nullopt;
    return std::min(static_cast<double>(receivedBytes) / static_cast<double>(*expectedBytes), 1.0);
}

}  // namespace korvalin
