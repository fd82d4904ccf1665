#pragma once

#include <filesystem>
#include <memory>

#include "extensions/ExtensionManifest.h"
#include "extensions/engine/Engine.h"

namespace korvalin {

// A package read from its folder (a zip is unpacked first) and its manifest.
class WebKitExtension : public engine::Extension {
public:
    WebKitExtension(std::filesystem::path root, ExtensionManifest manifest)
        : root_(std::move(root)), manifest_(std::make_shared<const ExtensionManifest>(std::move(manifest))) {}

    // Reads `files`, a folder or a zip file; a zip is unpacked into
    // `unpackFolder` (replacing what was there). Throws Error.
    static std::shared_ptr<WebKitExtension> read(const std::filesystem::path& files,
                                                 const std::filesystem::path& unpackFolder);

    const std::filesystem::path& root() const { return root_; }
    const std::shared_ptr<const ExtensionManifest>& manifest() const { return manifest_; }

    std::optional<std::string> displayName() const override { return manifest_->name; }
    std::string version() const override { return manifest_->version; }
    std::set<std::string> requestedPermissions() const override { return manifest_->permissions; }
    std::set<std::string> requestedPatterns() const override { return manifest_->requestedPatterns(); }
    bool hasBackgroundContent() const override { return manifest_->background.has_value(); }
    std::optional<std::string> optionsPagePath() const override { return manifest_->optionsPage; }

private:
    std::filesystem::path root_;
    std::shared_ptr<const ExtensionManifest> manifest_;
};

}  // namespace korvalin
