/*
 * Keeps the extensions of each Profile in memory, in step with the app database, and decides which
 * permissions still need the user's answer. Edits to an installed extension run through change,
 * which saves an edited copy before memory takes it over; installing a new one and uninstalling
 * also write to the database first. A failed write is logged and leaves memory as it was.
 * Extensions are handed out as copies, so callers alter them only through these methods.
 */
#include "store/ExtensionRegistry.h"

#include <algorithm>
#include <iterator>

#include "storage/AppDatabase.h"
#include "store/BrowserLog.h"
#include "store/Publication.h"

namespace korvalin {

namespace {

using browserlog::category;

using Permissions = ExtensionRegistry::Permissions;

// set_difference needs both inputs sorted in the same order, which the set type provides. For
// example, a, b, c without b gives a, c.
Permissions without(const Permissions& from, const Permissions& taken) {
    Permissions result;
    std::set_difference(from.begin(), from.end(), taken.begin(), taken.end(), std::inserter(result, result.end()));
    return result;
}

// Puts the permissions into one decision and takes them out of the other, so
// no permission is ever both allowed and refused.
void decide(const Permissions& permissions, Permissions& into, Permissions& outOf) {
    // With a allowed and b, c refused, allowing b gives a, b allowed and c refused. Refusing uses
    // the same steps with the two sets swapped.
    into.insert(permissions.begin(), permissions.end());
    outOf = without(outOf, permissions);
}

}  // namespace

ExtensionRegistry::ExtensionRegistry(StoreFunnel& store, Logger logger) : store_(store), logger_(std::move(logger)) {}

// Drops the Profile's list from memory only, and reports a change only if there was one.
void ExtensionRegistry::forgetProfile(const UUID& id) {
    if (extensions_.erase(id)) store_.markChanged(BrowserField::extensions);
}

std::vector<Extension> ExtensionRegistry::extensions(const UUID& of) const {
    auto found = extensions_.find(of);
    return found == extensions_.end() ? std::vector<Extension>{} : found->second;
}

// Searches the lists of all Profiles, so the caller needs no Profile ID.
std::optional<Extension> ExtensionRegistry::extension(const UUID& id) const {
    for (const auto& [profileID, list] : extensions_)
        for (const Extension& e : list)
            if (e.id == id) return e;
    return std::nullopt;
}

std::optional<Extension> ExtensionRegistry::installed(const std::string& named, const UUID& in,
                                                      const std::optional<std::string>& fromChromeWebStore) const {
    std::vector<Extension> list = extensions(in);
    // The store ID goes first because it still matches after the extension was renamed. If it
    // matches nothing, the name decides, which also finds a copy installed without a store ID.
    if (fromChromeWebStore) {
        auto found = std::find_if(list.begin(), list.end(),
                                  [&](const Extension& e) { return e.chromeWebStoreID == fromChromeWebStore; });
        if (found != list.end()) return *found;
    }
    auto found = std::find_if(list.begin(), list.end(), [&](const Extension& e) { return e.name == named; });
    if (found != list.end()) return *found;
    return std::nullopt;
}

// Describes what an install would do without changing anything. If a is allowed and b refused, an
// update requesting a, b, c reports b and c as added; for a new extension all requested
// permissions are reported.
ExtensionInstallation ExtensionRegistry::installation(const std::string& named, const UUID& in,
                                                      const Permissions& requesting,
                                                      const std::optional<std::string>& fromChromeWebStore) const {
    std::optional<Extension> updated = installed(named, in, fromChromeWebStore);
    // Refused permissions count as added again: an update asks anew.
    return ExtensionInstallation{named, updated ? std::optional(updated->id) : std::nullopt,
                                 updated ? without(requesting, updated->allowed) : requesting};
}

std::optional<UUID> ExtensionRegistry::install(const std::string& named, const UUID& in, const Permissions& allowing,
                                               const std::optional<std::string>& fromChromeWebStore) {
    Publication publication(store_);
    // An extension that is already there is updated in place and keeps its ID and its pinned
    // state. Earlier allowed permissions stay and the new ones are added to them.
    if (std::optional<Extension> found = installed(named, in, fromChromeWebStore)) {
        bool saved = change(found->id, [&](Extension& e) {
            e.name = named;
            e.allowed.insert(allowing.begin(), allowing.end());
            // All refusals are dropped, even those not allowed now, so they can be asked about
            // again.
            e.refused.clear();
            e.chromeWebStoreID = fromChromeWebStore;
        });
        return saved ? std::optional(found->id) : std::nullopt;
    }

    Extension extension{UUID::random(), named, true, allowing, {}, fromChromeWebStore};
    try {
        // Saved before it enters the list, so a failed install leaves no extension that would be
        // missing after a restart.
        store_.appDatabase().save(extension, in);
    } catch (const std::exception& error) {
        logger_.error(category, "Installing Extension " + named + " failed: " + error.what());
        return std::nullopt;
    }
    extensions_[in].push_back(extension);
    store_.markChanged(BrowserField::extensions);
    return extension.id;
}

// The edit runs on a copy, which replaces the extension in memory only once it is saved. False
// means that the save failed or that no Profile has the ID.
bool ExtensionRegistry::change(const UUID& id, const std::function<void(Extension&)>& edit) {
    for (auto& [profileID, list] : extensions_) {
        auto found = std::find_if(list.begin(), list.end(), [&](const Extension& e) { return e.id == id; });
        if (found == list.end()) continue;
        Extension edited = *found;
        edit(edited);
        // Written even when the edit changed nothing, so the row always matches memory.
        try {
            store_.appDatabase().save(edited, profileID);
        } catch (const std::exception& error) {
            logger_.error(category, "Saving Extension " + edited.name + " failed: " + error.what());
            return false;
        }
        // The write happens in any case, but a change is announced only if the extension really
        // differs.
        if (*found != edited) {
            *found = std::move(edited);
            store_.markChanged(BrowserField::extensions);
        }
        return true;
    }
    return false;
}

void ExtensionRegistry::pin(const UUID& id) {
    Publication publication(store_);
    change(id, [](Extension& e) { e.isPinned = true; });
}

void ExtensionRegistry::unpin(const UUID& id) {
    Publication publication(store_);
    change(id, [](Extension& e) { e.isPinned = false; });
}

// Splits the undecided permissions by whether they carry a warning: those without one are allowed
// at once, the rest are returned. With a allowed, b refused, c without a warning and d with one,
// requesting all four allows c and returns d. An unknown extension gets an empty answer.
Permissions ExtensionRegistry::permissionsToAsk(const Permissions& requested, const UUID& of) {
    Publication publication(store_);
    std::optional<Extension> found = extension(of);
    if (!found) return {};
    // A refused permission is never asked again and stays refused.
    Permissions undecided = without(without(requested, found->allowed), found->refused);
    Permissions harmless;
    Permissions toAsk;
    for (const Extension::Permission& p : undecided) (p.warning() ? toAsk : harmless).insert(p);
    allowPermissions(harmless, of);
    return toAsk;
}

void ExtensionRegistry::allowPermissions(const Permissions& permissions, const UUID& of) {
    Publication publication(store_);
    // Leaves early because change would write the row even for an empty set.
    if (permissions.empty()) return;
    change(of, [&](Extension& e) { decide(permissions, e.allowed, e.refused); });
}

void ExtensionRegistry::refusePermissions(const Permissions& permissions, const UUID& of) {
    Publication publication(store_);
    if (permissions.empty()) return;
    // Refusing also withdraws a permission that was allowed before.
    change(of, [&](Extension& e) { decide(permissions, e.refused, e.allowed); });
}

void ExtensionRegistry::uninstall(const UUID& givenID) {
    Publication publication(store_);
    // A copy: the caller's ID may live in a list that shrinks below.
    const UUID id = givenID;
    // The row goes even when memory has no such extension: it may be one
    // that could not be read at start.
    try {
        // The row is deleted first; if that fails, the extension stays in memory too.
        store_.appDatabase().deleteExtension(id);
    } catch (const std::exception& error) {
        logger_.error(category, "Uninstalling Extension " + id.string() + " failed: " + error.what());
        return;
    }
    // Goes through all Profiles, as the caller gives only the extension's ID, and announces a
    // change only where something was removed.
    for (auto& [profileID, list] : extensions_) {
        if (std::erase_if(list, [&](const Extension& e) { return e.id == id; }) > 0)
            store_.markChanged(BrowserField::extensions);
    }
}

}  // namespace korvalin
