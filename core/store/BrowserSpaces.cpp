/*
 * Creates, edits, switches and deletes Spaces and Profiles, keeping a valid active Space and a
 * Profile for each Space. Changes to Spaces go through changeState as one edit. Profiles also have
 * a database and entries in several maps, so their storage is changed before memory and a failure
 * can stop the operation early. A Profile can be deleted only when no Space uses it, so its Spaces
 * must first be deleted or given another with assignProfile.
 */
#include <algorithm>

#include "store/Browser.h"
#include "store/BrowserLog.h"
#include "store/BrowserPublication.h"

namespace korvalin {

namespace {
using browserlog::category;
}

UUID Browser::createSpace(const std::string& name, const std::optional<std::string>& emoji, SpaceColor color,
                          const std::optional<UUID>& profileID) {
    Publication publication(*this);
    // A private browser keeps the Spaces it has; the caller still gets the ID of an existing one.
    if (isPrivate_) return state_.activeSpaceID;
    Space space;
    space.id = UUID::random();
    space.name = name;
    space.emoji = emoji;
    space.color = color;
    // A missing or unknown Profile ID falls back to the active Space's Profile, so the new Space
    // never names a Profile that does not exist.
    space.profileID = profileID && profile(*profileID) ? *profileID : activeSpace().profileID;
    changeState([&](BrowserState& s) {
        s.spaces.push_back(space);
        s.activeSpaceID = space.id;
    });
    return space.id;
}

void Browser::editSpace(const UUID& id, const std::string& name, const std::optional<std::string>& emoji,
                        SpaceColor color) {
    Publication publication(*this);
    if (isPrivate_) return;
    changeState([&](BrowserState& s) {
        // This is a copy of the Space's sidebar, so the edits take effect only through
        // setSidebarOf below. It is empty for an unknown ID, and then nothing changes.
        std::optional<Sidebar> sidebar = s.sidebarOf(id);
        if (!sidebar) return;
        sidebar->space.name = name;
        sidebar->space.emoji = emoji;
        sidebar->space.color = color;
        s.setSidebarOf(id, std::move(sidebar));
    });
}

void Browser::switchToSpace(const UUID& id) {
    Publication publication(*this);
    // An unknown ID is ignored, so activeSpaceID keeps naming a real Space.
    if (!state_.space(id)) return;
    changeState([&](BrowserState& s) { s.activeSpaceID = id; });
}

void Browser::switchSpace(int by) {
    Publication publication(*this);
    const auto& spaces = state_.spaces;
    auto active =
        std::find_if(spaces.begin(), spaces.end(), [&](const Space& s) { return s.id == state_.activeSpaceID; });
    if (active == spaces.end()) return;
    // Stops at the ends instead of wrapping. With three Spaces and the last active, a step of 1
    // gives 3, clamped to 2; a step of -5 gives -3, clamped to 0.
    long target = static_cast<long>(active - spaces.begin()) + by;
    target = std::clamp(target, 0L, static_cast<long>(spaces.size()) - 1);
    switchToSpace(spaces[static_cast<std::size_t>(target)].id);
}

void Browser::deleteSpace(const UUID& id) {
    Publication publication(*this);
    // The last Space stays, as there must be one to make active.
    if (state_.spaces.size() < 2) return;
    auto found = std::find_if(state_.spaces.begin(), state_.spaces.end(), [&](const Space& s) { return s.id == id; });
    if (found == state_.spaces.end()) return;
    std::size_t index = static_cast<std::size_t>(found - state_.spaces.begin());
    // A copy, because archiving items below could change state_ and leave the iterator invalid.
    // The index is taken before that for the same reason.
    const Space space = *found;

    std::set<UUID> archived;
    // All or nothing: the Space goes only if each unpinned item reached the Archive. If A is
    // archived and B fails, A is taken back out and the Space stays, so A is not both open and
    // archived.
    for (const SidebarItem& item : space.unpinnedItems) {
        if (moveToArchive(item, id)) {
            archived.insert(item.id());
            continue;
        }
        if (!archived.empty()) {
            std::erase_if(archives_[space.profileID],
                          [&](const ArchivedItem& a) { return archived.count(a.id()) > 0; });
            markChanged(BrowserField::archives);
            // The items have already left the Archive in memory. If the database keeps them,
            // loadProfileData can drop them at the next start, since their tabs are still open.
            try {
                profileDatabase(space.profileID)
                    .deleteArchivedItems(std::vector<UUID>(archived.begin(), archived.end()));
            } catch (const std::exception& error) {
                logger_.error(category, "Taking Items of Space " + id.string() +
                                            " back out of the Archive failed: " + error.what());
            }
        }
        return;
    }

    changeState([&](BrowserState& s) {
        s.spaces.erase(s.spaces.begin() + static_cast<long>(index));
        // The neighbour before the deleted Space becomes active: deleting index 2 picks index 1.
        // Deleting index 0 picks the new first one, as the list has already shrunk.
        if (s.activeSpaceID == id) s.activeSpaceID = s.spaces[index == 0 ? 0 : index - 1].id;
    });
}

std::optional<UUID> Browser::createProfile(const std::string& name) {
    Publication publication(*this);
    // Profiles can be added only where there is a database file.
    if (!databaseURL_) return std::nullopt;
    Profile profile{UUID::random(), name, false};
    try {
        // Opened before the Profile is recorded, so database_ never lists one whose own database
        // could not be opened. If recording it fails, the entry made here is removed again.
        profileDatabases_.emplace(profile.id, openProfileDatabase(profile.id, databaseURL_));
    } catch (const std::exception& error) {
        logger_.error(category, "Creating Profile " + profile.id.string() + " failed: " + error.what());
        return std::nullopt;
    }
    try {
        database_.save(profile);
    } catch (const std::exception& error) {
        logger_.error(category, "Creating Profile " + profile.id.string() + " failed: " + error.what());
        profileDatabases_.erase(profile.id);
        return std::nullopt;
    }
    profiles_.push_back(profile);
    markChanged(BrowserField::profiles);
    // The lookup alone creates an empty Archive for the new Profile.
    archives_[profile.id];
    markChanged(BrowserField::archives);
    return profile.id;
}

bool Browser::canDeleteProfile(const UUID& id) const {
    std::optional<Profile> found = profile(id);
    // The default Profile can never be deleted, even when no Space uses it.
    if (!found || found->isDefault) return false;
    return std::none_of(state_.spaces.begin(), state_.spaces.end(), [&](const Space& s) { return s.profileID == id; });
}

bool Browser::deleteProfile(const UUID& givenID) {
    Publication publication(*this);
    // A copy: the caller's ID may live in `profiles_`, which shrinks below.
    const UUID id = givenID;
    if (!canDeleteProfile(id)) return false;
    Profile deleted = *profile(id);
    try {
        // Comes before any change in memory, so a failure leaves the Profile fully in place.
        database_.deleteProfile(deleted);
    } catch (const std::exception& error) {
        logger_.error(category, "Deleting Profile " + id.string() + " failed: " + error.what());
        return false;
    }
    std::erase_if(profiles_, [&](const Profile& p) { return p.id == id; });
    markChanged(BrowserField::profiles);
    changeState([&](BrowserState& s) { s.favorites.erase(id); });
    // erase returns how many entries went, so only fields that held something for this Profile are
    // marked.
    if (extensions_.erase(id)) markChanged(BrowserField::extensions);
    if (archives_.erase(id)) markChanged(BrowserField::archives);
    if (pageZooms_.erase(id)) markChanged(BrowserField::pageZooms);
    if (sitePermissions_.erase(id)) markChanged(BrowserField::sitePermissions);
    // The database object must go before deleteAll removes its file.
    profileDatabases_.erase(id);
    if (databaseURL_) {
        std::vector<UUID> kept;
        // Built after the Profile left profiles_, so its files are no longer among those kept.
        for (const Profile& p : profiles_) kept.push_back(p.id);
        try {
            ProfileDatabase::deleteAll(kept, *databaseURL_);
        } catch (const std::exception& error) {
            // Still a success for the caller: the Profile itself is gone, and clearProfilesFolder
            // deals with leftover files at a later start.
            logger_.error(category,
                          "Deleting the History and Archive of Profile " + id.string() + " failed: " + error.what());
        }
    }
    return true;
}

void Browser::assignProfile(const UUID& profileID, const UUID& to) {
    Publication publication(*this);
    if (!profile(profileID)) return;
    const Space* space = state_.space(to);
    // Assigning the Profile the Space already has stops here, so its tabs are not unloaded for
    // nothing.
    if (!space || space->profileID == profileID) return;
    // Done while the Space still has its old Profile, so no loaded page carries over into the new
    // one.
    unloadTabs(space->sidebarTabs());
    changeState([&](BrowserState& s) {
        if (Space* edited = s.space(to)) edited->profileID = profileID;
    });
}

std::optional<Profile> Browser::profile(const UUID& id) const {
    for (const Profile& p : profiles_)
        if (p.id == id) return p;
    return std::nullopt;
}

std::optional<Profile> Browser::profileOfTab(const UUID& tabID) const {
    // Also empty when the tab names a Profile that is not in profiles_.
    std::optional<UUID> profileID = state_.profileID(tabID);
    return profileID ? profile(*profileID) : std::nullopt;
}

}  // namespace korvalin
