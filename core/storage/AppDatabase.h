#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/UUID.h"
#include "model/Extension.h"
#include "model/BrowserState.h"
#include "model/Profile.h"
#include "storage/Database.h"
#include "storage/RowProblemHandler.h"

namespace korvalin {

// The database of everything that is not per Profile: the Profiles, the Spaces
// with their tabs and splits, every Profile's favorites and the installed
// extensions. Copies are cheap and share one connection.
class AppDatabase {
public:
    // Creates the file's folder (with parents), opens the file and migrates. Throws on failure.
    static AppDatabase open(const std::filesystem::path& file);
    // An unnamed in-memory database with the same migrations applied (Private Windows).
    static AppDatabase inMemory();

    struct Loaded {
        std::vector<Profile> profiles;
        std::optional<BrowserState> state;  // absent while no Space is stored
        // False when a profile row could not be read: the Profiles that exist are then unknown.
        bool allProfilesRead = true;
        // Spaces whose stored rows are not what loaded (rows that did not read,
        // dissolved splits, members under another Space, IDs stored as text):
        // all their item rows must be written anew when they are next saved.
        std::set<UUID> spacesWithUnloadedRows;
    };
    // Rows that cannot be read are left out and told to `onSkippedRow`; the rest loads.
    Loaded load(const RowProblemHandler& onSkippedRow = {}) const;
    // Each Profile's extensions in the order they were installed.
    std::map<UUID, std::vector<Extension>> loadExtensions(const RowProblemHandler& onSkippedRow = {}) const;

    // Writes `state`: the rows of only those Spaces, items and favorites that
    // differ from `replacing`, the state of the previous save. Old item rows go by
    // their IDs in `replacing`, so rows that did not load stay; a Space in
    // `clearingWhole` has all its item rows written anew. An item row replaces
    // every row with its ID, whatever form or Space that row has, so rows that
    // did not load never make a save fail. Answers the Spaces whose items were written.
    std::set<UUID> save(const BrowserState& state, const std::optional<BrowserState>& replacing,
                        const std::set<UUID>& clearingWhole = {}) const;
    void save(const Profile& profile) const;
    // Its favorites and extensions go with it; a Profile a Space still uses cannot go.
    void deleteProfile(const Profile& profile) const;
    void save(const Extension& extension, const UUID& of) const;
    void deleteExtension(const UUID& id) const;

    const Database& queue() const { return queue_; }

private:
    explicit AppDatabase(Database queue) : queue_(std::move(queue)) {}

    Database queue_;
};

}  // namespace korvalin
