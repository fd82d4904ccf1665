/*
 * Gets the browser through a start with partly unreadable storage, and keeps the record of failed
 * saves. Spaces whose Profile did not load get a fallback Profile, database files that no loaded
 * Profile claims are deleted or moved aside, and a Profile's archive, zooms and site decisions are
 * read into memory. A damaged Profile database is moved away and read once more as a new one;
 * other read failures reach the caller as a FileError. Code that saves reports the outcome through
 * didSave and didFailToSave, which share the single saveFailure_ field.
 */
#include <sqlite3.h>

#include <algorithm>

#include "base/FileError.h"
#include "storage/DatabaseError.h"
#include "store/Browser.h"
#include "store/BrowserLog.h"
#include "store/BrowserPublication.h"
#include "store/StoreNotices.h"

namespace korvalin {

namespace {

using browserlog::category;

// Whether a failure comes from what the file holds (so a fresh file would do)
// rather than from where it lies (no space, no permission: a fresh file would
// fail the same way, and the user must be told).
bool isDamage(const std::exception& error) {
    // Judged by SQLite's primary result code. Codes such as SQLITE_FULL, SQLITE_CANTOPEN or
    // SQLITE_BUSY reach the default, so loadProfileData leaves the file where it is and throws.
    if (const auto* database = dynamic_cast<const DatabaseError*>(&error)) {
        switch (database->primaryResultCode()) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        // The generic code, which SQLite also gives for a missing table or column, so a file with
        // the wrong tables counts as damaged.
        case SQLITE_ERROR:
        case SQLITE_SCHEMA:
        case SQLITE_MISMATCH:
        case SQLITE_CONSTRAINT:
        case SQLITE_FORMAT:
        case SQLITE_RANGE:
            return true;
        default:
            return false;
        }
    }
    return dynamic_cast<const DecodingError*>(&error) != nullptr;
}

// "yyyyMMdd-HHmmss" in UTC, from the stored time text "yyyy-MM-dd HH:mm:ss.SSS".
std::string stamp(Date at) {
    std::string text = at.databaseText();
    std::string digits;
    // The first 19 characters end at the seconds. "2024-03-05 07:08:09.123" gives the digits
    // "20240305070809" and the stamp "20240305-070809".
    for (char c : text.substr(0, 19))
        if (c >= '0' && c <= '9') digits += c;
    return digits.substr(0, 8) + "-" + digits.substr(8);
}

}  // namespace

// Returns true when a Space was given another Profile. Only a Profile made here is saved; the
// changed Spaces are not, so the caller has to act on the result.
bool Browser::giveUnknownProfilesSpacesTheDefault(std::vector<Profile>& profiles, BrowserState& state) {
    auto known = [&](const UUID& id) {
        return std::any_of(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == id; });
    };
    // Also true when there are no Spaces at all, and then no Profile is made even if none loaded.
    if (std::all_of(state.spaces.begin(), state.spaces.end(), [&](const Space& s) { return known(s.profileID); })) {
        return false;
    }
    // The fallback is the default Profile, else the first one that loaded, else a new one.
    auto fallback = std::find_if(profiles.begin(), profiles.end(), [](const Profile& p) { return p.isDefault; });
    if (fallback == profiles.end()) fallback = profiles.begin();
    if (fallback == profiles.end()) {
        Profile made{UUID::random(), "Default", true};
        // Saved before it joins the list: if this throws, both profiles and state are still as
        // they were.
        database_.save(made);
        logger_.error(category, "No Profile could be read; made Profile " + made.id.string());
        profiles.push_back(made);
        // push_back may move the vector's storage, so the iterator is taken afresh.
        fallback = profiles.end() - 1;
    }
    for (Space& space : state.spaces) {
        if (known(space.profileID)) continue;
        logger_.error(category, "Space " + space.id.string() + " uses Profile " + space.profileID.string() +
                                    ", which did not load; it uses Profile " + fallback->id.string() + " now");
        space.profileID = fallback->id;
    }
    return true;
}

std::optional<std::filesystem::path> Browser::clearProfilesFolder(const std::vector<Profile>& profiles,
                                                                  bool allProfilesRead) {
    // Without a database file there is no Profiles folder to clear.
    if (!databaseURL_) return std::nullopt;
    std::vector<UUID> kept;
    for (const Profile& p : profiles) kept.push_back(p.id);
    std::filesystem::path unclaimed =
        databaseURL_->parent_path() / "Profiles" / std::string(ProfileDatabase::unclaimedFolder);
    bool moved = false;
    try {
        // Only a file that existed and whose every Profile was read tells which Profiles were deleted.
        if (appDatabaseExisted_ && allProfilesRead) {
            // The only branch that deletes. If a Profile's row had failed to load, its ID would be
            // missing from kept and its data would be lost here, hence the two conditions above.
            ProfileDatabase::deleteAll(kept, *databaseURL_);
        } else {
            for (const std::string& name : ProfileDatabase::setAsideAll(kept, *databaseURL_)) {
                logger_.error(category, "Moved " + name + ", which belongs to no Profile that loaded, into Profiles/" +
                                            std::string(ProfileDatabase::unclaimedFolder));
                moved = true;
            }
        }
    } catch (const std::exception& error) {
        // A failure is only logged, so it does not stop the start.
        logger_.error(category, std::string("Clearing the folder of deleted Profiles failed: ") + error.what());
    }
    if (!moved) return std::nullopt;
    return unclaimed;
}

// Members are filled only after a read has succeeded, so a FileError leaves this Profile's entries
// untouched.
void Browser::loadProfileData(const Profile& profile, const std::set<UUID>& openTabIDs,
                              const RowProblemHandler& logSkipped) {
    struct Contents {
        ProfileDatabase db;
        std::vector<ArchivedItem> archive;
        SiteZooms zooms;
        SiteDecisions decisions;
    };
    // Opening and all three loads count as one step. If a load throws, the local database object
    // is destroyed before the catch block below moves its file.
    auto read = [&] {
        ProfileDatabase db = openProfileDatabase(profile.id, databaseURL_);
        auto archive = db.loadArchive(logSkipped);
        auto zooms = db.loadPageZooms(logSkipped);
        auto decisions = db.loadSitePermissions(logSkipped);
        return Contents{std::move(db), std::move(archive), std::move(zooms), std::move(decisions)};
    };
    auto file = [&] { return databaseURL_ ? ProfileDatabase::file(profile.id, *databaseURL_) : std::filesystem::path("Profile database"); };

    std::optional<Contents> contents;
    try {
        contents.emplace(read());
    } catch (const std::exception& error) {
        // With no file there is nothing to move aside, and failures that are not damage would hit
        // a new file too.
        if (!databaseURL_ || !isDamage(error)) throw FileError(file(), error.what());
        std::filesystem::path keptAt;
        try {
            keptAt = ProfileDatabase::setAsideDamaged(profile.id, *databaseURL_, stamp(now_()));
        } catch (const std::exception& moving) {
            throw FileError(file(), std::string(error.what()) + "; moving it aside failed: " + moving.what());
        }
        logger_.error(category, "The database of Profile " + profile.id.string() + " could not be read (" +
                                    error.what() + "); it was moved to " + keptAt.filename().string() +
                                    " and started afresh");
        // One retry only: if the fresh file cannot be read either, the caller is told.
        try {
            contents.emplace(read());
        } catch (const std::exception& again) {
            throw FileError(file(), again.what());
        }
        // Added after the second read worked, so the user hears of a fresh start only when it
        // happened.
        startNotices_.push_back(profileStartedAfreshNotice(profile.name));
    }

    std::vector<UUID> openAgain;
    std::vector<ArchivedItem> kept;
    // One open tab is enough to take the whole item out. An archived item with tabs A and B, of
    // which only B is open, goes to openAgain; otherwise B would be both open and archived.
    for (ArchivedItem& item : contents->archive) {
        bool open = false;
        for (const Tab& t : item.item.tabs()) open = open || openTabIDs.count(t.id) > 0;
        if (open) {
            openAgain.push_back(item.id());
        } else {
            kept.push_back(std::move(item));
        }
    }
    archives_[profile.id] = std::move(kept);
    try {
        contents->db.deleteArchivedItems(openAgain);
    } catch (const std::exception& error) {
        // The items stay out of the Archive in memory; the next start tries again.
        logger_.error(category, std::string("Removing open items from the Archive failed: ") + error.what());
    }
    pageZooms_[profile.id] = std::move(contents->zooms);
    sitePermissions_[profile.id] = std::move(contents->decisions);
    // Moved last, because the deletion above still needs the database. emplace does not replace an
    // existing entry, so the Profile must not have one yet.
    profileDatabases_.emplace(profile.id, std::move(contents->db));
}

// Any successful save clears the recorded failure, whichever save had failed. With no failure
// recorded it returns before announcing anything.
void Browser::didSave() {
    if (!saveFailure_) return;
    Publication publication(*this);
    saveFailure_.reset();
    markChanged(BrowserField::saveFailure);
}

// The text in what goes to the log only and must bring its own separator, such as a closing ": ".
// Observers get the bare error message.
void Browser::didFailToSave(const std::string& what, const std::exception& error) {
    logger_.error(category, what + error.what());
    Publication publication(*this);
    assign(BrowserField::saveFailure, saveFailure_, std::optional<std::string>(error.what()));
}

}  // namespace korvalin
