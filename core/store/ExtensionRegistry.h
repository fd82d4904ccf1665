#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/UUID.h"
#include "model/Extension.h"
#include "extensions/ExtensionInstallation.h"
#include "store/StoreFunnel.h"

namespace korvalin {

// The store's extension registry: each Profile's installed extensions and the
// user's decisions about their permissions. Unlike spaces and tabs, every
// change here is written first and reaches memory only after the write
// succeeded, so observers never see an extension that is not stored.
class ExtensionRegistry {
public:
    using Permissions = std::set<Extension::Permission>;
    using ByProfile = std::map<UUID, std::vector<Extension>>;

    ExtensionRegistry(StoreFunnel& store, Logger logger);

    const ByProfile& all() const { return extensions_; }
    // What the application database held at start; not announced.
    void setLoaded(ByProfile extensions) { extensions_ = std::move(extensions); }
    // Drops the extensions of a deleted Profile (their rows went with it).
    void forgetProfile(const UUID& id);

    std::vector<Extension> extensions(const UUID& of) const;
    std::optional<Extension> extension(const UUID& id) const;
    ExtensionInstallation installation(const std::string& named, const UUID& in, const Permissions& requesting,
                                       const std::optional<std::string>& fromChromeWebStore) const;
    // Installs a new extension or updates the one it matches, in a Profile the
    // store allows installing into; absent when the write failed.
    std::optional<UUID> install(const std::string& named, const UUID& in, const Permissions& allowing,
                                const std::optional<std::string>& fromChromeWebStore);
    void pin(const UUID& id);
    void unpin(const UUID& id);
    // The requested permissions that need the user's consent; the harmless
    // undecided ones are allowed on the way.
    Permissions permissionsToAsk(const Permissions& requested, const UUID& of);
    void allowPermissions(const Permissions& permissions, const UUID& of);
    void refusePermissions(const Permissions& permissions, const UUID& of);
    void uninstall(const UUID& id);

private:
    // The installed extension of that Profile an installation would update.
    std::optional<Extension> installed(const std::string& named, const UUID& in,
                                       const std::optional<std::string>& fromChromeWebStore) const;
    // Writes the edited copy first and replaces the extension only when the
    // write succeeded; false when no extension has the ID or the write failed.
    bool change(const UUID& id, const std::function<void(Extension&)>& edit);

    StoreFunnel& store_;
    Logger logger_;
    ByProfile extensions_;
};

}  // namespace korvalin
