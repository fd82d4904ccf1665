/*
 * Brings the loaded state back in line with the registry: what has no Profile or installation
 * there any more loses its stored data, its context and its files. The work runs in stages,
 * deleted Profiles first, then single contexts, then leftover files, each started from the
 * callback of the one before. As the engine may answer late, callbacks check that the manager is
 * alive and look controllers up anew instead of keeping a pointer. If the manager goes meanwhile,
 * the chain stops and done is not called.
 */
#include "extensions/ExtensionRemover.h"

#include <system_error>

#include "extensions/ExtensionPermissionRequests.h"
#include "extensions/ExtensionTabs.h"
#include "storage/ExtensionStorageDatabase.h"
#include "store/Browser.h"

namespace korvalin {

namespace {
constexpr std::string_view category = "WebExtensions";
}  // namespace

// The popup and the open questions are ended first, while the extension is still registered and
// before its context is unloaded. Only the uninstall makes the cleanup that follows see it as
// gone.
void ExtensionRemover::remove(const UUID& id, std::function<void()> done) {
    if (manager_.popup() && manager_.popup()->extensionID == id) manager_.closePopup();
    manager_.permissionQueue().finishAll(id);
    manager_.browser().uninstallExtension(id);
    removeUninstalled(std::move(done));
}

void ExtensionRemover::removeUninstalled(std::function<void()> done) {
    std::set<UUID> profiles;
    for (const Profile& profile : manager_.browser().profiles()) profiles.insert(profile.id);
    // Collected first, because the removal erases from the controllers map.
    std::vector<UUID> deleted;
    for (const auto& [id, controller] : manager_.controllers())
        if (!profiles.count(id)) deleted.push_back(id);
    Lifetime::Observer alive = manager_.observer();
    removeDeletedProfiles(std::move(deleted), [alive, this, done = std::move(done)]() mutable {
        if (!alive.isAlive()) return;
        ExtensionHub& manager = manager_;
        // Read only now, since installations may have changed while the Profiles were being
        // removed.
        std::set<UUID> installed = manager.installedIDs();
        std::vector<std::pair<UUID, std::shared_ptr<engine::Context>>> uninstalled;
        for (const auto& entry : manager.contexts())
            if (!installed.count(entry.first)) uninstalled.push_back(entry);
        removeUninstalledContexts(std::move(uninstalled), [alive, this, done = std::move(done)] {
            if (!alive.isAlive()) return;
            // A Private Window's manager leaves the main store's files alone.
            if (!manager_.browser().isPrivate()) manager_.deleteFilesOfUninstalledExtensions();
            if (done) done();
        });
    });
}

// One Profile at a time, each engine call awaited before the next.
void ExtensionRemover::removeDeletedProfiles(std::vector<UUID> profileIDs, std::function<void()> done) {
    if (profileIDs.empty()) {
        if (done) done();
        return;
    }
    // Works from the back: with A and B listed, B is finished before A starts.
    UUID profileID = profileIDs.back();
    profileIDs.pop_back();
    auto found = manager_.controllers().find(profileID);
    if (found == manager_.controllers().end()) {
        removeDeletedProfiles(std::move(profileIDs), std::move(done));
        return;
    }
    Lifetime::Observer alive = manager_.observer();
    auto finish = [alive, this, profileID, profileIDs = std::move(profileIDs), done = std::move(done)]() mutable {
        if (!alive.isAlive()) return;
        ExtensionHub& manager = manager_;
        if (auto found = manager.controllers().find(profileID); found != manager.controllers().end()) {
            std::unique_ptr<engine::Controller> controller = std::move(found->second);
            manager.controllers().erase(found);
            // Gathers the changes for one signal after the cleanup. The erase stands first in the
            // condition below so that it runs for every context; the other way round, the first
            // hit would keep later entries from being erased.
            bool changed = false;
            for (const auto& context : controller->contexts()) {
                try {
                    controller->unload(context);
                } catch (const std::exception&) {
                    // It goes with its controller all the same.
                }
                // Its controller goes now, so no page may be opened in it any more.
                changed = std::erase_if(manager.contexts(), [&](const auto& entry) { return entry.second == context; }) ||
                          changed;
            }
            controller.reset();  // closes its storage before the file goes
            manager.tabs().forgetProfile(profileID);
            deleteStorageFile(profileID);
            if (changed) manager.contextsChanged().emit();
        }
        removeDeletedProfiles(std::move(profileIDs), std::move(done));
    };
    // Data is removed through the live controller before finish destroys it and deletes the
    // storage file.
    found->second->fetchDataRecords(
        [alive, this, profileID, finish = std::move(finish)](std::vector<engine::DataRecord> records) mutable {
            if (!alive.isAlive()) return;
            auto found = manager_.controllers().find(profileID);
            if (found == manager_.controllers().end()) {
                finish();
                return;
            }
            found->second->removeData(records, std::move(finish));
        });
}

void ExtensionRemover::removeUninstalledContexts(
    std::vector<std::pair<UUID, std::shared_ptr<engine::Context>>> entries, std::function<void()> done) {
    Lifetime::Observer alive = manager_.observer();
    auto forget = [this](const UUID& id, const std::shared_ptr<engine::Context>& context) {
        auto& contexts = manager_.contexts();
        if (engine::Controller* holder = manager_.controllerHolding(context)) {
            try {
                holder->unload(context);
            } catch (const std::exception&) {
                // The entry goes all the same.
            }
        }
        // The ID may have been given a new context while the engine worked; that one stays.
        if (auto found = contexts.find(id); found != contexts.end() && found->second == context) {
            contexts.erase(found);
            manager_.contextsChanged().emit();
        }
    };
    // Loops only over contexts that no controller holds. The first one that has a holder takes the
    // remaining entries along into its callback, which starts this method again for them.
    while (!entries.empty()) {
        auto [id, context] = std::move(entries.front());
        entries.erase(entries.begin());
        engine::Controller* holder = manager_.controllerHolding(context);
        if (!holder) {
            forget(id, context);
            continue;
        }
        auto next = [alive, this, forget, id, context, entries = std::move(entries), done = std::move(done)]() mutable {
            if (!alive.isAlive()) return;
            forget(id, context);
            removeUninstalledContexts(std::move(entries), std::move(done));
        };
        holder->fetchDataRecords([alive, this, context,
                                  next = std::move(next)](std::vector<engine::DataRecord> records) mutable {
            if (!alive.isAlive()) return;
            // The controller's records may cover other extensions too. With records of X and Y and
            // the context of X, only those of X are left to be removed.
            std::erase_if(records, [&](const engine::DataRecord& record) { return record.uniqueID != context->uniqueID(); });
            engine::Controller* holder = manager_.controllerHolding(context);
            if (!holder) {
                // No controller holds the context since the fetch, so only its entry is left to
                // drop.
                next();
                return;
            }
            holder->removeData(records, std::move(next));
        });
        return;
    }
    if (done) done();
}

void ExtensionRemover::deleteStorageFile(const UUID& profileID) const {
    std::filesystem::path file = ExtensionStorageDatabase::file(profileID, manager_.paths().dataFolder);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::path path = file;
        // Appends to the file name itself, so data.db becomes data.db-wal, one of the files SQLite
        // keeps beside a database.
        path += suffix;
        std::error_code error;
        // A missing file is normal here and passes silently; another error is logged and the
        // remaining files are still tried.
        if (!std::filesystem::remove(path, error) && error && error != std::errc::no_such_file_or_directory)
            manager_.logger().error(category, "Deleting " + path.filename().string() + " failed: " + error.message());
    }
}

}  // namespace korvalin
