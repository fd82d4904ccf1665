#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/UUID.h"
#include "extensions/WebExtensions.h"
#include "extensions/engine/Engine.h"

namespace korvalin {

// Removes a manager's extensions: the registry entry first, then the data,
// contexts and files left of uninstalled extensions and of deleted Profiles,
// each engine call awaited before the next.
class ExtensionRemover {
public:
    explicit ExtensionRemover(ExtensionHub& manager) : manager_(manager) {}
    ExtensionRemover(const ExtensionRemover&) = delete;
    ExtensionRemover& operator=(const ExtensionRemover&) = delete;

    // Takes the extension out of the registry, then everything left of it.
    void remove(const UUID& id, std::function<void()> done);
    // Clears the controllers of deleted Profiles, the contexts and stored data
    // of uninstalled extensions and the orphan files; `done` runs at the end.
    void removeUninstalled(std::function<void()> done);

private:
    void removeDeletedProfiles(std::vector<UUID> profileIDs, std::function<void()> done);
    void removeUninstalledContexts(std::vector<std::pair<UUID, std::shared_ptr<engine::Context>>> entries,
                                   std::function<void()> done);
    void deleteStorageFile(const UUID& profileID) const;

    ExtensionHub& manager_;
};

}  // namespace korvalin
