#pragma once

#include <filesystem>

namespace korvalin {

// The unpacked, adapted package of one store download. It lives in a private
// temporary folder that goes away with this object, so no path through the
// install, its failures included, leaves files behind.
class DownloadedPackage {
public:
    // Takes over `temporaryFolder`, which holds the package at `folder`.
    DownloadedPackage(std::filesystem::path temporaryFolder, std::filesystem::path folder)
        : temporaryFolder_(std::move(temporaryFolder)), folder_(std::move(folder)) {}
    ~DownloadedPackage() {
        std::error_code ignored;
        std::filesystem::remove_all(temporaryFolder_, ignored);
    }
    DownloadedPackage(const DownloadedPackage&) = delete;
    DownloadedPackage& operator=(const DownloadedPackage&) = delete;

    // The package's root (its manifest.json).
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path temporaryFolder_;
    std::filesystem::path folder_;
};

}  // namespace korvalin
