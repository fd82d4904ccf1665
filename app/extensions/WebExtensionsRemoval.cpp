// Removing extensions: the registry entry first, then the data, contexts and
// files left of uninstalled extensions and of deleted Profiles.
#include <system_error>

#include "extensions/WebExtensions.h"
#include "storage/ExtensionStorageDatabase.h"
#include "store/Browser.h"

namespace korvalin {

namespace {
constexpr std::string_view category = "WebExtensions";
}  // namespace

// The order matters. Waiting requests are answered while the extension is still registered, so
// they report what it was allowed. The registry entry must be gone before the cleanup starts,
// because the cleanup finds its work by comparing the loaded contexts with the installed ids.
void WebExtensions::removeExtension(const UUID& id, std::function<void()> done) {
    if (popup_ && popup_->extensionID == id) closePopup();
    finishPermissionRequests(id);
    browser_.uninstallExtension(id);
    removeUninstalledExtensions(std::move(done));
}

// Works by difference rather than for one named extension, so leftovers of earlier removals are
// picked up too. Deleted profiles go first, then contexts, then files. `done` runs last, and is
// dropped if the manager goes away in between.
void WebExtensions::removeUninstalledExtensions(std::function<void()> done) {
    std::set<UUID> profiles;
    for (const Profile& profile : browser_.profiles()) profiles.insert(profile.id);
    // The ids are collected first because removing a profile erases from `controllers_`.
    std::vector<UUID> deleted;
    for (const auto& [id, controller] : controllers_)
        if (!profiles.count(id)) deleted.push_back(id);
    Token token = self_;
    removeDeletedProfiles(std::move(deleted), [token, done = std::move(done)]() mutable {
        auto self = token.lock();
        if (!self) return;
        WebExtensions& manager = **self;
        // Read only now, after the profile step, which may have waited on the engine: contexts
        // that went with their controllers are already off `contexts_` and are not handled twice.
        std::set<UUID> installed = manager.installedIDs();
        std::vector<std::pair<UUID, std::shared_ptr<engine::Context>>> uninstalled;
        for (const auto& entry : manager.contexts_)
            if (!installed.count(entry.first)) uninstalled.push_back(entry);
        manager.removeUninstalledContexts(std::move(uninstalled), [token, done = std::move(done)] {
            auto self = token.lock();
            if (!self) return;
            // A Private Window's manager leaves the main store's files alone.
            if (!(*self)->browser_.isPrivate()) (*self)->deleteFilesOfUninstalledExtensions();
            if (done) done();
        });
    });
}

// One Profile at a time, each engine call awaited before the next.
void WebExtensions::removeDeletedProfiles(std::vector<UUID> profileIDs, std::function<void()> done) {
    // The end of the chain. With no deleted profile at all, `done` runs before the call returns.
    if (profileIDs.empty()) {
        if (done) done();
        return;
    }
    UUID profileID = profileIDs.back();
    profileIDs.pop_back();
    auto found = controllers_.find(profileID);
    if (found == controllers_.end()) {
        removeDeletedProfiles(std::move(profileIDs), std::move(done));
        return;
    }
    Token token = self_;
    // Runs once the profile's data is removed, or when its controller vanished during the wait. It
    // looks the controller up again by id, because the iterator found above may no longer be valid
    // by then.
    auto finish = [token, profileID, profileIDs = std::move(profileIDs), done = std::move(done)]() mutable {
        auto self = token.lock();
        if (!self) return;
        WebExtensions& manager = **self;
        if (auto found = manager.controllers_.find(profileID); found != manager.controllers_.end()) {
            // Ownership leaves the map before anything is unloaded, so lookups by profile no
            // longer find this controller while it is taken apart.
            std::unique_ptr<engine::Controller> controller = std::move(found->second);
            manager.controllers_.erase(found);
            bool changed = false;
            for (const auto& context : controller->contexts()) {
                try {
                    controller->unload(context);
                } catch (const std::exception&) {
                    // It goes with its controller all the same.
                }
                // Its controller goes now, so no page may be opened in it any more.
                changed = std::erase_if(manager.contexts_, [&](const auto& entry) { return entry.second == context; }) ||
                          changed;
            }
            controller.reset();  // closes its storage before the file goes
            manager.activeTabs_.erase(profileID);
            manager.deleteStorageFile(profileID);
            // Sent once, after the last context and the storage file are dealt with, so listeners
            // do not see a half-removed profile.
            if (changed) manager.contextsChanged_.emit();
        }
        // The remaining ids go on even if this controller was already gone.
        manager.removeDeletedProfiles(std::move(profileIDs), std::move(done));
    };
    found->second->fetchDataRecords([token, profileID, finish = std::move(finish)](std::vector<engine::DataRecord> records) mutable {
        auto self = token.lock();
        if (!self) return;
        // The controller may have been removed while the records were fetched. `finish` still has
        // to run then, or the remaining profiles would never get their turn.
        auto found = (*self)->controllers_.find(profileID);
        if (found == (*self)->controllers_.end()) {
            finish();
            return;
        }
        found->second->removeData(records, std::move(finish));
    });
}

// Entries that no controller holds are forgotten within the loop. The first held one starts an
// engine call and ends the loop, and `next` carries on with the rest. For A (not held), B and C
// (both held), A goes at once, B starts its fetch, and C waits until B's data is removed.
void WebExtensions::removeUninstalledContexts(std::vector<std::pair<UUID, std::shared_ptr<engine::Context>>> entries,
                                              std::function<void()> done) {
    Token token = self_;
    // Captures a bare `this`, so it may be called only directly from the loop or after the token
    // has been checked, as `next` does.
    auto forget = [this](const UUID& id, const std::shared_ptr<engine::Context>& context) {
        if (engine::Controller* holder = controllerHolding(context)) {
            try {
                holder->unload(context);
            } catch (const std::exception&) {
                // The entry goes all the same.
            }
        }
        // The id may have been given a new context while the engine worked. The entry goes only if
        // it still points to the context being removed.
        if (auto found = contexts_.find(id); found != contexts_.end() && found->second == context) {
            contexts_.erase(found);
            contextsChanged_.emit();
        }
    };
    while (!entries.empty()) {
        auto [id, context] = std::move(entries.front());
        entries.erase(entries.begin());
        engine::Controller* holder = controllerHolding(context);
        if (!holder) {
            forget(id, context);
            continue;
        }
        // The remaining entries and `done` move into this function, so the loop must not continue
        // after it is built; hence the return below.
        auto next = [token, forget, id, context, entries = std::move(entries), done = std::move(done)]() mutable {
            auto self = token.lock();
            if (!self) return;
            forget(id, context);
            (*self)->removeUninstalledContexts(std::move(entries), std::move(done));
        };
        holder->fetchDataRecords([token, context, next = std::move(next)](std::vector<engine::DataRecord> records) mutable {
            auto self = token.lock();
            if (!self) return;
            // The controller returns records of its other extensions too. Only those with this
            // context's id may stay in the list, as everything left in it is deleted.
            std::erase_if(records, [&](const engine::DataRecord& record) { return record.uniqueID != context->uniqueID(); });
            engine::Controller* holder = (*self)->controllerHolding(context);
            if (!holder) {
                next();
                return;
            }
            holder->removeData(records, std::move(next));
        });
        return;
    }
    if (done) done();
}

// SQLite keeps its journal and shared memory in files beside the database, named with these
// suffixes, so they have to go along with it.
void WebExtensions::deleteStorageFile(const UUID& profileID) const {
    std::filesystem::path file = ExtensionStorageDatabase::file(profileID, paths_.dataFolder);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::path path = file;
        path += suffix;
        std::error_code error;
        // `remove` also returns false for a file that does not exist, but without an error, so
        // side files that were never written are not logged. A real failure is logged and the next
        // suffix is still tried.
        if (!std::filesystem::remove(path, error) && error && error != std::errc::no_such_file_or_directory)
            logger_.error(category, "Deleting " + path.filename().string() + " failed: " + error.message());
    }
}

}  // namespace korvalin
