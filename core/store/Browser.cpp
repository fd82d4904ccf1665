/*
 * Holds the browser's state in memory, changes it through one funnel and keeps the databases in
 * step with it. open() and forPrivateWindow() build the object and run load(), which must finish
 * before saveState() writes anything. After that, edits to Spaces, favorites and tabs pass through
 * changeState(), which edits a copy, repairs visible items, idle times and loaded tabs, and then
 * saves or defers the save. Operations hold a Publication, so nested calls are announced together
 * when the outermost one ends. Archive, extensions, site settings, search and page writes live in
 * part objects that this class calls.
 */
#include "store/Browser.h"

#include <glib.h>
#include <sqlite3.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cmath>
#include <exception>
#include <map>
#include <stdexcept>

#include "base/AsciiCase.h"
#include "base/DamagedFile.h"
#include "base/FileError.h"
#include "storage/DatabaseError.h"
#include "storage/ProfileDatabase.h"
#include "store/BrowserLog.h"
#include "store/Publication.h"
#include "store/StoreDatabases.h"
#include "store/StoreNotices.h"

namespace korvalin {

namespace {

using browserlog::category;

// Every Profile that a Space uses carries a favorites entry, possibly empty, so
// writing a Sidebar back never adds one and makes an unchanged edit effective.
void ensureFavoritesEntries(BrowserState& state) {
    // try_emplace leaves a list that is already there as it is and adds an empty one only for a
    // Profile without an entry.
    for (const Space& space : state.spaces) state.favorites.try_emplace(space.profileID);
}

Tab newTab(const URL& url) {
    return Tab{UUID::random(), url};
}

// Compares the IDs of whole items only. A tab inside a split is not found by its own ID here,
// unlike with Space::location().
bool holdsItem(const ItemList& items, const UUID& id) {
    return std::any_of(items.begin(), items.end(), [&](const SidebarItem& item) { return item.id() == id; });
}

bool holdsTab(const std::vector<Tab>& tabs, const UUID& id) {
    return std::any_of(tabs.begin(), tabs.end(), [&](const Tab& tab) { return tab.id == id; });
}

// The anchor for "to the top of the unpinned items": their first item, if any.
std::optional<UUID> firstUnpinnedID(const Space& space) {
    if (space.unpinnedItems.empty()) return std::nullopt;
    return space.unpinnedItems.front().id();
}

// Where an item dropped before `before` lands, counted after the moved thing
// came out: before the anchor, or at the end when the anchor is not there.
template <class List, class IDOf>
std::ptrdiff_t insertionIndex(const List& list, const std::optional<UUID>& before, IDOf idOf) {
    // With the entries a and c, the anchor c gives 1, so the new entry lands between them; no
    // anchor, or one that is not in the list, gives 2, the end.
    auto anchor =
        before ? std::find_if(list.begin(), list.end(), [&](const auto& entry) { return idOf(entry) == *before; })
               : list.end();
    return anchor - list.begin();
}

// The whole item of a space that has the ID or holds a tab with it.
const SidebarItem* itemAt(const Space& space, const UUID& id) {
    std::optional<SidebarPlace> place = space.location(id);
    // The pointer goes into the Space's own item list and is good only until that list changes, so
    // a caller that edits the state afterwards has to copy the item first.
    return place ? &space[place->section][place->index] : nullptr;
}

// The reminder of a tab that has one, due when its time is not after the last check.
Reminder reminderOf(const Tab& tab, Date checkedAt) {
    // Reads the optional without a check, so callers must pass a tab that has a reminder.
    return Reminder{tab, *tab.reminder, *tab.reminder <= checkedAt};
}

// Looks at the due time alone; the stable sorts that use it keep reminders due at the same moment
// in the order they were collected.
bool earlier(const Reminder& a, const Reminder& b) {
    return a.dueAt < b.dueAt;
}

// Whether a failure comes from what the file holds (so a fresh file would do)
// rather than from where it lies (no space, no permission: a fresh file would
// fail the same way, and the user must be told).
bool isDamage(const std::exception& error) {
    // loadProfileData() asks this to choose between moving the file aside and giving up. Codes
    // outside the list, such as SQLITE_FULL, SQLITE_CANTOPEN or SQLITE_BUSY, answer false, and the
    // start then fails with a FileError that names the file.
    if (const auto* database = dynamic_cast<const DatabaseError*>(&error)) {
        switch (database->primaryResultCode()) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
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

// The application fetches favicons itself, outside the engine, so a page may
// only name one on the web; anything else (local files, data, custom schemes)
// would let a page make the browser read what it chose.
bool isWebAddress(const URL& url) {
    std::optional<std::string_view> scheme = url.scheme();
    // An address without a scheme is refused as well.
    if (!scheme) return false;
    return equalsIgnoringASCIICase(*scheme, "http") || equalsIgnoringASCIICase(*scheme, "https");
}

}  // namespace

std::unique_ptr<Browser> Browser::open(const std::filesystem::path& databaseAt, Clock now, Logger logger) {
    // An empty file is what a failed disk leaves: it tells no more than a missing
    // one, but the user had a saved state and must hear that it is gone.
    std::error_code error;
    // Must run before the database is opened, since opening may create the file. A missing file
    // sets `error`, which leaves both flags below false: that is a first start, neither a saved
    // state nor a lost one.
    std::uintmax_t size = std::filesystem::file_size(databaseAt, error);
    bool existed = !error && size > 0;
    bool wasEmpty = !error && size == 0;
    // Called on the spot, so that `databases` gets its value in one step while a failure to open
    // is turned into a FileError that names the path.
    auto databases = [&] {
        try {
            return std::make_unique<StoreDatabases>(StoreDatabases{AppDatabase::open(databaseAt), {}});
        } catch (const std::exception& failure) {
            throw FileError(databaseAt, failure.what());
        }
    }();
    std::unique_ptr<Browser> browser(
        new Browser(std::move(databases), databaseAt, std::move(now), std::move(logger)));
    // Both flags must be set before load(), which reads them to decide what happens to leftover
    // Profile files and which notice the user gets.
    browser->appDatabaseExisted_ = existed;
    browser->appDatabaseWasEmpty_ = wasEmpty;
    browser->load();
    return browser;
}

std::unique_ptr<Browser> Browser::forPrivateWindow(Clock now, Logger logger) {
    // The missing path is what makes the store private: the constructor derives isPrivate_ from
    // it, and Profile databases are then opened in memory too. Operations such as createSpace(),
    // setReminder() and pinning check the flag and do nothing.
    std::unique_ptr<Browser> browser(
        new Browser(std::make_unique<StoreDatabases>(StoreDatabases{AppDatabase::inMemory(), {}}), std::nullopt, std::move(now),
                    std::move(logger)));
    browser->load();
    return browser;
}

// The parts get a reference to this object before it is fully built, so their constructors must
// not call back into it. Nothing is read from the databases here; open() and forPrivateWindow()
// call load() afterwards, when its members exist and the start-up flags are set.
Browser::Browser(std::unique_ptr<StoreDatabases> databases, std::optional<std::filesystem::path> at, Clock now,
                 Logger logger)
    : isPrivate_(!at.has_value()),
      databases_(std::move(databases)),
      databasePath_(std::move(at)),
      now_(std::move(now)),
      logger_(std::move(logger)),
      archives_(*this, now_, logger_),
      extensionRegistry_(*this, logger_),
      siteSettings_(*this, isPrivate_),
      commandBarSearch_(*this, now_, logger_),
      pageWrites_(*this, now_, logger_, [this] { flushDuePageWrites(); }) {}

// Writes the titles and state changes that were deferred. load() sets loaded_ as its last step, so
// the flag is still false when load() throws and the half-built object is destroyed.
Browser::~Browser() {
    // A store whose start failed holds no state of the user's: a save would
    // write its empty state over theirs.
    if (loaded_) flushPageWrites();
}

ProfileDatabase Browser::openProfileDatabase(const UUID& of, const std::optional<std::filesystem::path>& nextTo) {
    return nextTo ? ProfileDatabase::open(of, *nextTo) : ProfileDatabase::inMemory();
}

// The order of the steps matters. The list of Profiles must be final before their folder is
// cleared, the open tabs must be known before the Archives are read, and loaded_ is set last.
// Saves made on the way go straight to the application database, because saveState() does nothing
// until then.
void Browser::load() {
    auto logSkipped = [this](const std::string& description) {
        logger_.error(category, description);  // already says what was skipped and why
    };
    AppDatabase::Loaded loaded = databases_->app.load(logSkipped);
    std::vector<Profile> profiles;
    BrowserState state;
    if (loaded.state) {
        profiles = std::move(loaded.profiles);
        state = std::move(*loaded.state);
        // Taken before the repairs below. A Space that is moved to another Profile therefore
        // differs from the saved state, and the next save writes the correction.
        savedState_ = state;
        spacesWithStrayRows_ = std::move(loaded.spacesWithUnloadedRows);
        // A Space naming a Profile that is not there means profile rows were lost.
        if (giveUnknownProfilesSpacesTheDefault(profiles, state)) loaded.allProfilesRead = false;
    } else {
        std::string name = isPrivate_ ? "Private" : "Default";
        // A start that failed after storing its Profile left a default Profile
        // behind; take it up again instead of making one more.
        auto stored =
            std::find_if(loaded.profiles.begin(), loaded.profiles.end(), [](const Profile& p) { return p.isDefault; });
        // A private window does not take up a stored Profile; it makes its own, which is not
        // marked as default.
        bool reusing = stored != loaded.profiles.end() && !isPrivate_;
        Profile profile = reusing ? *stored : Profile{UUID::random(), name, !isPrivate_};
        Space space;
        space.id = UUID::random();
        space.name = name;
        space.profileID = profile.id;
        state.spaces.push_back(space);
        state.activeSpaceID = space.id;
        profiles = {profile};
        // The Profile is stored before the state that names it. If the second save fails, what
        // stays behind is a default Profile without Spaces, which the search above finds at the
        // next start.
        if (!reusing) databases_->app.save(profile);
        databases_->app.save(state, std::nullopt);
        savedState_ = state;
    }
    ensureFavoritesEntries(state);

    // Runs once `profiles` is final, including a Profile that was just made, because files
    // belonging to none of them are deleted or moved here.
    std::optional<std::filesystem::path> keptIn = clearProfilesFolder(profiles, loaded.allProfilesRead);
    // A first start has no state either, but also no empty file and no leftover files, so it gives
    // no notice. Either of those two traces shows that there was a saved state before, and the
    // user is told.
    if (!loaded.state && (appDatabaseWasEmpty_ || keptIn)) {
        startNotices_.push_back(savedStateUnreadableNotice(keptIn ? keptIn->string() : std::string()));
    } else if (keptIn) {
        startNotices_.push_back(unclaimedFilesNotice(keptIn->string()));
    }

    // Lets loadProfileData() recognise Archive entries whose tabs are open in a Space or among the
    // favorites. Such entries remain when a restored item was saved but its Archive rows could not
    // be deleted.
    std::set<UUID> openTabIDs;
    for (const Tab& t : state.tabs()) openTabIDs.insert(t.id);

    for (const Profile& p : profiles) loadProfileData(p, openTabIDs, logSkipped);
    extensionRegistry_.setLoaded(databases_->app.loadExtensions(logSkipped));
    profiles_ = std::move(profiles);
    state_ = std::move(state);

    // At the start the visible tabs of the Spaces count as loaded, and so do the favorites that
    // the state says stay loaded. Other tabs join the set when they are shown.
    std::set<UUID> loadedIDs = state_.visibleTabIDs();
    for (const Tab& t : state_.favoritesStayingLoaded()) loadedIDs.insert(t.id);
    loadedTabIDs_ = std::move(loadedIDs);
    // Reminders whose time passed while the browser was closed count as due from here on.
    remindersCheckedAt_ = now_();
    // From here on saveState() and the destructor write to the databases.
    loaded_ = true;
}

// The delay is read when unloadHiddenTabs() runs, so a new value also applies to tabs that are
// already idle.
void Browser::setUnloadDelay(double seconds) {
    Publication publication(*this);
    assign(BrowserField::unloadDelay, unloadDelay_, seconds);
}

// Applies to reminders set from now on. Existing ones store their due time, not the delay, and
// stay as they are.
void Browser::setReminderDelay(double seconds) {
    Publication publication(*this);
    assign(BrowserField::reminderDelay, reminderDelay_, seconds);
}

// ---- What the store's parts reach of it, and announcing ----

void Browser::endOperation() {
    // Depth counts nested operations. When closeTab() calls closeItem(), which calls
    // changeState(), listeners hear of the result once, after the outermost operation has ended
    // and the state is consistent again.
    if (--publicationDepth_ == 0) publish();
}

bool Browser::hasProfileDatabase(const UUID& profileID) const {
    return databases_->profiles.count(profileID) > 0;
}

AppDatabase& Browser::appDatabase() {
    return databases_->app;
}

void Browser::publish() {
    // Bit n stands for the field with number n. The set is copied and cleared before the first
    // signal, so a change that a listener makes is recorded anew instead of being wiped out after
    // the loop.
    unsigned pending = pendingChanges_;
    pendingChanges_ = 0;
    for (int field = 0; field < browserFieldCount; ++field) {
        if (pending & (1u << field)) changed.emit(static_cast<BrowserField>(field));
    }
}

// The reference stays good until deleteProfile() erases the entry. Callers that write have to
// expect the throw and handle it like a failed write.
const ProfileDatabase& Browser::profileDatabase(const UUID& profileID) const {
    auto found = databases_->profiles.find(profileID);
    if (found == databases_->profiles.end()) throw Error("The Profile has no open database.");
    return found->second;
}

// A save that works takes back an earlier failure message. Without one there is nothing to
// announce, so the usual case ends at once.
void Browser::didSave() {
    if (!saveFailure_) return;
    Publication publication(*this);
    saveFailure_.reset();
    markChanged(BrowserField::saveFailure);
}

// The log gets the context in `what` together with the error, while saveFailure_ holds the error
// text alone. The Publication is needed because the save may come from flushDuePageWrites(), which
// opens none itself.
void Browser::didFailToSave(const std::string& what, const std::exception& error) {
    logger_.error(category, what + error.what());
    Publication publication(*this);
    assign(BrowserField::saveFailure, saveFailure_, std::optional<std::string>(error.what()));
}

// ---- The change funnel ----

bool Browser::changeState(const std::function<void(BrowserState&)>& edit, Saving saving) {
    // The edit works on a copy, so state_ stays whole and serves as the "before" side of the
    // comparisons below. The result is false only when a save was tried and failed; the change
    // then still stands in memory and the next save tries it again.
    BrowserState edited = state_;
    edit(edited);
    ensureFavoritesEntries(edited);
    // An edit without effect ends here: nothing is announced, no idle time moves and nothing is
    // written.
    if (edited == state_) return true;

    // Comes before the visible tabs are worked out, since it may choose another visible item for a
    // Space.
    replaceVisibleItemsThatLeft(edited);
    std::set<UUID> newVisible = edited.visibleTabIDs();
    std::set<UUID> oldVisible = state_.visibleTabIDs();
    std::vector<std::pair<UUID, TabEdit>> idleChanges;
    // Read once at the first tab that needs it, so all tabs hidden by one change share the same
    // idle time.
    std::optional<Date> now;
    // When the visible item goes from tab A to tab B, A gets the current time here and B loses its
    // own below. Tabs that were hidden before keep the time they have.
    for (const UUID& id : oldVisible) {
        if (newVisible.count(id)) continue;
        if (!now) now = now_();
        idleChanges.emplace_back(id, [now = *now](Tab& t) { t.idleSince = now; });
    }
    // Keeps the rule that a visible tab has no idle time, which idleTabs() and tabMediaDidChange()
    // build on.
    for (const UUID& id : newVisible) idleChanges.emplace_back(id, [](Tab& t) { t.idleSince.reset(); });
    edited.updateTabs(idleChanges);

    // Visible tabs count as loaded whatever came before, so making a tab visible is enough to load
    // it.
    std::set<UUID> loaded = newVisible;
    if (!loadedTabIDs_.empty()) {
        // A loaded tab stays loaded while the state holds it. A Space whose
        // items are shared with the state before holds the same tabs as then,
        // so only the favorites and the Spaces the change touched are searched:
        // a loaded tab goes when it was there before and is not there now.
        // Loaded tabs are few and the state's tabs many: one bit per value of
        // an ID's last byte rules most tabs out before the set is searched.
        std::bitset<256> mayBeLoaded;
        for (const UUID& id : loadedTabIDs_) mayBeLoaded.set(id.bytes[15]);
        // Collects the loaded tabs of `in`, leaving out Spaces whose two lists are both shared
        // with `other`. It runs once in each direction, so a Space that was added or deleted is
        // searched on the side that has it.
        auto collectLoaded = [&](const BrowserState& in, const BrowserState& other, std::set<UUID>& into) {
            auto visit = [&](const Tab& t) {
                if (mayBeLoaded.test(t.id.bytes[15]) && loadedTabIDs_.count(t.id)) into.insert(t.id);
            };
            for (const auto& [profileID, list] : in.favorites)
                for (const Tab& tab : list) visit(tab);
            for (const Space& space : in.spaces) {
                const Space* counterpart = other.space(space.id);
                if (counterpart && counterpart->pinnedItems.sharesItemsWith(space.pinnedItems) &&
                    counterpart->unpinnedItems.sharesItemsWith(space.unpinnedItems))
                    continue;
                space.forEachTab(visit);
            }
        };
        std::set<UUID> before, after;
        collectLoaded(state_, edited, before);
        collectLoaded(edited, state_, after);
        // A tab missing from `before` lies in a Space that was skipped, and stays. One in both
        // sets was kept or moved, for instance from one Space to another, and stays too. One in
        // `before` alone has left the state and is dropped from the loaded tabs.
        for (const UUID& id : loadedTabIDs_)
            if (!before.contains(id) || after.contains(id)) loaded.insert(id);
    }

    // References and pointers into the old state end here. Operations that receive an ID by
    // reference and use it after a change therefore copy it first.
    state_ = std::move(edited);
    markChanged(BrowserField::state);
    setLoadedTabs(std::move(loaded));
    // A deferred change reports true without writing. It is not lost: saveState() compares with
    // the last saved state, so the next save of whatever cause includes it.
    return saving == Saving::deferred || saveState();
}

bool Browser::saveState() {
    if (!loaded_ || savedState_ == state_) return true;
    try {
        // The save gets the last saved state to compare with and the Spaces that had rows which
        // did not load. The Spaces it returns leave that set; the others are handed over again
        // next time.
        for (const UUID& id : databases_->app.save(state_, savedState_, spacesWithStrayRows_)) spacesWithStrayRows_.erase(id);
        // Moves forward only after a successful save, so after a failure the next attempt still
        // sees the whole difference.
        savedState_ = state_;
        didSave();
        return true;
    } catch (const std::exception& error) {
        didFailToSave("Saving the Spaces and Favorites failed: ", error);
        return false;
    }
}

// A Sidebar joins the active Space with the favorites of its Profile, so one edit can move a tab
// between the two. It is a separate value: the edit takes effect when it is written back with
// setSidebarOf().
bool Browser::changeSidebar(const std::function<void(Sidebar&)>& edit) {
    return changeState([&](BrowserState& s) {
        UUID id = s.activeSpaceID;
        std::optional<Sidebar> sidebar = s.sidebarOf(id);
        if (!sidebar) return;
        edit(*sidebar);
        s.setSidebarOf(id, std::move(sidebar));
    });
}

bool Browser::changeActiveSpace(const std::function<void(Space&)>& edit) {
    return changeSidebar([&](Sidebar& sidebar) { edit(sidebar.space); });
}

bool Browser::updateTab(const UUID& id, const TabEdit& edit, Saving saving) {
    return changeState([&](BrowserState& s) { s.updateTab(id, edit); }, saving);
}

// Titles of tabs that leave the set are written first, then the set is replaced, and only then are
// the records that depend on it cut down.
void Browser::setLoadedTabs(std::set<UUID> ids) {
    // A tab that goes away takes no title with it.
    for (const UUID& id : loadedTabIDs_)
        if (!ids.count(id)) pageWrites_.writeTitle(id);
    assign(BrowserField::loadedTabIDs, loadedTabIDs_, std::move(ids));
    // Playing media and loading progress are kept for loaded tabs only. Without this, a tab
    // unloaded while playing would still count as playing when it is loaded again, and idleTabs()
    // would pass over it.
    std::erase_if(tabsPlayingMedia_, [&](const UUID& id) { return !loadedTabIDs_.count(id); });
    std::size_t before = loadingProgress_.size();
    std::erase_if(loadingProgress_, [&](const auto& entry) { return !loadedTabIDs_.count(entry.first); });
    if (loadingProgress_.size() != before) markChanged(BrowserField::loadingProgress);
}

void Browser::unloadTabs(const std::vector<Tab>& tabs) {
    std::set<UUID> loaded = loadedTabIDs_;
    for (const Tab& t : tabs) loaded.erase(t.id);
    setLoadedTabs(std::move(loaded));
}

// Gives a Space whose visible item has gone the nearest one that is left, looking in the old order
// first after it and then before it. With A, B, C, D and B visible, removing B and C shows D;
// removing B, C and D shows A; removing all four shows nothing.
void Browser::replaceVisibleItemsThatLeft(BrowserState& changed) const {
    auto isItemOf = [](const BrowserState& s, const Space& space, const UUID& id) {
        auto favorites = s.favorites.find(space.profileID);
        auto named = [&](const auto& item) { return item.id() == id; };
        return (favorites != s.favorites.end() && std::any_of(favorites->second.begin(), favorites->second.end(),
                                                              [&](const Tab& t) { return t.id == id; })) ||
               std::any_of(space.pinnedItems.begin(), space.pinnedItems.end(), named) ||
               std::any_of(space.unpinnedItems.begin(), space.unpinnedItems.end(), named);
    };
    // A Space whose items, favorites and visible item are as they were keeps its visible item.
    auto untouched = [&](const Space& space) {
        // The cheap test first: lists that share their items are equal without comparing them. The
        // Profile is part of the test because changing it changes which favorites the Space shows.
        const Space* before = state_.space(space.id);
        if (!before || before->visibleItemID != space.visibleItemID || before->profileID != space.profileID ||
            !before->pinnedItems.sharesItemsWith(space.pinnedItems) ||
            !before->unpinnedItems.sharesItemsWith(space.unpinnedItems))
            return false;
        auto favoritesBefore = state_.favorites.find(space.profileID);
        auto favoritesAfter = changed.favorites.find(space.profileID);
        if (favoritesBefore == state_.favorites.end() || favoritesAfter == changed.favorites.end())
            return favoritesBefore == state_.favorites.end() && favoritesAfter == changed.favorites.end();
        return favoritesBefore->second == favoritesAfter->second;
    };
    for (Space& space : changed.spaces) {
        // A Space that shows nothing is left that way; this method does not pick an item for it.
        if (!space.visibleItemID || untouched(space)) continue;
        // Checked in place first: building the item lists copies every tab.
        if (isItemOf(changed, std::as_const(space), *space.visibleItemID)) continue;
        std::optional<Sidebar> after = changed.sidebarOf(space.id);
        std::vector<SidebarItem> afterItems = after->items();
        auto holds = [](const std::vector<SidebarItem>& items, const UUID& id) {
            return std::any_of(items.begin(), items.end(), [&](const SidebarItem& i) { return i.id() == id; });
        };
        if (holds(afterItems, *space.visibleItemID)) continue;
        std::optional<Sidebar> before = state_.sidebarOf(space.id);
        // A Space that is new in this change has no old order to search, so its visible item stays
        // as the edit set it.
        if (!before) continue;
        std::vector<SidebarItem> beforeItems = before->items();
        auto position = std::find_if(beforeItems.begin(), beforeItems.end(),
                                     [&](const SidebarItem& i) { return i.id() == *space.visibleItemID; });
        // The visible item was not in the old Sidebar either, so there is no position to start
        // from and it is left alone.
        if (position == beforeItems.end()) continue;
        std::optional<UUID> replacement;
        for (auto next = position + 1; next != beforeItems.end() && !replacement; ++next) {
            if (holds(afterItems, next->id())) replacement = next->id();
        }
        // Runs only when nothing after the old position was left. The step back comes first, so
        // the item that went away is not tested itself.
        for (auto previous = position; previous != beforeItems.begin() && !replacement;) {
            --previous;
            if (holds(afterItems, previous->id())) replacement = previous->id();
        }
        space.visibleItemID = replacement;
    }
}

// ---- The extension registry (forwarded) ----

std::vector<Extension> Browser::extensions(const UUID& of) const {
    return extensionRegistry_.extensions(of);
}

std::optional<Extension> Browser::extension(const UUID& id) const {
    return extensionRegistry_.extension(id);
}

ExtensionInstallation Browser::installation(const std::string& named, const UUID& in,
                                            const std::set<Extension::Permission>& requesting,
                                            const std::optional<std::string>& fromChromeWebStore) const {
    return extensionRegistry_.installation(named, in, requesting, fromChromeWebStore);
}

std::optional<UUID> Browser::installExtension(const std::string& named, const UUID& in,
                                              const std::set<Extension::Permission>& allowing,
                                              const std::optional<std::string>& fromChromeWebStore) {
    Publication publication(*this);
    // A private window takes no extensions, and an unknown Profile has nowhere to keep one.
    if (isPrivate_ || !profile(in)) return std::nullopt;
    return extensionRegistry_.install(named, in, allowing, fromChromeWebStore);
}

void Browser::pinExtension(const UUID& id) {
    extensionRegistry_.pin(id);
}

void Browser::unpinExtension(const UUID& id) {
    extensionRegistry_.unpin(id);
}

std::set<Extension::Permission> Browser::permissionsToAsk(const std::set<Extension::Permission>& requested,
                                                          const UUID& of) {
    return extensionRegistry_.permissionsToAsk(requested, of);
}

void Browser::allowPermissions(const std::set<Extension::Permission>& permissions, const UUID& of) {
    extensionRegistry_.allowPermissions(permissions, of);
}

void Browser::refusePermissions(const std::set<Extension::Permission>& permissions, const UUID& of) {
    extensionRegistry_.refusePermissions(permissions, of);
}

void Browser::uninstallExtension(const UUID& id) {
    extensionRegistry_.uninstall(id);
}

// ---- Site settings (forwarded): a tab's requests go to the site of its address ----

std::optional<ProfileAndSite> Browser::profileAndSite(const UUID& ofTab) const {
    // Yields nothing when the tab is not in the state, its Profile is not known, or its address
    // has no host. The callers share the outcome: zoom reads as 1.0, permission requests are
    // blocked, and setters do nothing.
    std::optional<Profile> profile = profileOfTab(ofTab);
    if (!profile) return std::nullopt;
    std::optional<Tab> tab = tabInState(ofTab);
    if (!tab) return std::nullopt;
    std::optional<std::string_view> host = tab->url.host();
    if (!host || host->empty()) return std::nullopt;
    return ProfileAndSite{profile->id, std::string(*host)};
}

std::optional<std::string> Browser::site(const UUID& ofTab) const {
    std::optional<ProfileAndSite> found = profileAndSite(ofTab);
    return found ? std::optional(found->site) : std::nullopt;
}

double Browser::pageZoom(const UUID& ofTab) const {
    std::optional<ProfileAndSite> found = profileAndSite(ofTab);
    return found ? siteSettings_.pageZoom(*found) : 1.0;
}

void Browser::zoomIn(const UUID& id) {
    if (std::optional<ProfileAndSite> found = profileAndSite(id)) siteSettings_.zoomIn(*found);
}

void Browser::zoomOut(const UUID& id) {
    if (std::optional<ProfileAndSite> found = profileAndSite(id)) siteSettings_.zoomOut(*found);
}

void Browser::resetZoom(const UUID& id) {
    if (std::optional<ProfileAndSite> found = profileAndSite(id)) siteSettings_.setPageZoom(1.0, *found);
}

std::map<SitePermission, PermissionDecision> Browser::sitePermissions(const UUID& ofTab) const {
    std::optional<ProfileAndSite> found = profileAndSite(ofTab);
    return found ? siteSettings_.sitePermissions(*found) : std::map<SitePermission, PermissionDecision>{};
}

std::optional<PermissionDecision> Browser::permissionDecision(const std::set<SitePermission>& permissions,
                                                              const UUID& ofTab) const {
    std::optional<ProfileAndSite> found = profileAndSite(ofTab);
    // Without a site there is nothing to keep a decision for, so the request is refused instead of
    // being reported as undecided.
    if (!found) return PermissionDecision::block;
    return siteSettings_.permissionDecision(permissions, found->site, found->profileID);
}

void Browser::setSitePermissions(std::optional<PermissionDecision> decision,
                                 const std::set<SitePermission>& permissions, const UUID& ofTab) {
    if (std::optional<ProfileAndSite> found = profileAndSite(ofTab))
        siteSettings_.setSitePermissions(decision, permissions, *found);
}

void Browser::resetSitePermissions(const UUID& ofTab) {
    // Resetting means setting no decision for every permission there is, through the same path as
    // a single setting.
    setSitePermissions(std::nullopt, std::set<SitePermission>(allSitePermissions.begin(), allSitePermissions.end()),
                       ofTab);
}

std::map<std::string, PermissionDecision> Browser::sitePermissionDecisions(SitePermission permission,
                                                                           const UUID& in) const {
    return siteSettings_.sitePermissionDecisions(permission, in);
}

std::optional<PermissionDecision> Browser::permissionDecisionForSite(const std::set<SitePermission>& permissions,
                                                                     const std::string& site,
                                                                     const UUID& profileID) const {
    return siteSettings_.permissionDecision(permissions, site, profileID);
}

void Browser::setSitePermissionsForSite(std::optional<PermissionDecision> decision,
                                        const std::set<SitePermission>& permissions, const std::string& site,
                                        const UUID& profileID) {
    Publication publication(*this);
    // Here the Profile comes from the caller and not from a tab, so it is checked before anything
    // is kept under it.
    if (!profile(profileID)) return;
    siteSettings_.setSitePermissionsForSite(decision, permissions, site, profileID);
}

// ---- Command Bar search (forwarded) ----

void Browser::search(const std::string& query, std::function<void(CommandBarResults)> completion) const {
    commandBarSearch_.search(query, {activeSpace(), favorites(), archive(), state_.spaces}, std::move(completion));
}

// ---- Queries, opening, showing and closing ----

// Queries.

const Space& Browser::activeSpace() const {
    // The result refers into state_ and lasts until the next changeState(). Operations that need
    // the ID or an item afterwards copy it.
    const Space* space = state_.space(state_.activeSpaceID);
    // The store keeps the active space among the spaces; reaching here is a bug.
    if (!space) std::abort();
    return *space;
}

const std::vector<ArchivedItem>& Browser::archive() const {
    return archives_.of(activeSpace().profileID);
}

const std::vector<Tab>& Browser::favorites() const {
    // Gives the method something lasting to refer to when the Profile has no favorites entry,
    // since it returns a reference.
    static const std::vector<Tab> none;
    auto found = state_.favorites.find(activeSpace().profileID);
    return found == state_.favorites.end() ? none : found->second;
}

bool Browser::isFavorite(const UUID& tabID) const {
    const auto& favorites = this->favorites();
    return std::any_of(favorites.begin(), favorites.end(), [&](const Tab& t) { return t.id == tabID; });
}

std::optional<SidebarItem> Browser::visibleItem() const {
    std::optional<Sidebar> sidebar = state_.sidebarOf(state_.activeSpaceID);
    return sidebar ? sidebar->visibleItem() : std::nullopt;
}

std::optional<Tab> Browser::focusedTab() const {
    std::optional<SidebarItem> item = visibleItem();
    if (!item) return std::nullopt;
    if (const Tab* tab = item->asTab()) return *tab;
    // An item is either a tab or a split, so after the test above the split is there.
    const Split& split = *item->asSplit();
    for (const Tab& t : split.tabs)
        if (t.id == split.focusedTabID) return t;
    return std::nullopt;
}

std::optional<Tab> Browser::tab(const UUID& id) const {
    // Looks at the favorites and the active Space only, which is what the Sidebar operations need.
    // tabInState() searches the tabs of all Spaces.
    for (const Tab& t : favorites())
        if (t.id == id) return t;
    for (const Tab& t : activeSpace().sidebarTabs())
        if (t.id == id) return t;
    return std::nullopt;
}

std::vector<Space> Browser::spaces(const UUID& usingProfile) const {
    std::vector<Space> result;
    for (const Space& space : state_.spaces)
        if (space.profileID == usingProfile) result.push_back(space);
    return result;
}

std::optional<UUID> Browser::spaceOf(const UUID& id) const {
    // Accepts the ID of an item, a split or a member of a split. An ID found in no section may be
    // a favorite, which belongs to a Profile and not to one Space: the active Space is the answer
    // if it uses that Profile, else the first Space that does.
    for (const Space& space : state_.spaces) {
        for (SidebarSection section : sidebarSectionAllCases) {
            for (const SidebarItem& item : space[section])
                if (item.id() == id || item.containsTab(id)) return space.id;
        }
    }
    std::optional<UUID> profileID = state_.profileID(id);
    if (!profileID) return std::nullopt;
    if (activeSpace().profileID == *profileID) return state_.activeSpaceID;
    for (const Space& space : state_.spaces)
        if (space.profileID == *profileID) return space.id;
    return std::nullopt;
}

// Opening and showing.

UUID Browser::openTab(const URL& url) {
    Publication publication(*this);
    Tab tab = newTab(url);
    UUID id = tab.id;
    // Naming the new tab as visible is enough: changeState() loads it and gives the tab shown
    // before its idle time.
    changeActiveSpace([&](Space& space) {
        space.unpinnedItems.insert(space.unpinnedItems.begin(), SidebarItem::tab(tab));
        space.visibleItemID = id;
    });
    return id;
}

std::optional<UUID> Browser::openLink(const URL& url, const UUID& from, bool inBackground, bool withReminder) {
    Publication publication(*this);
    // The link opens in the Space of the tab it came from, which need not be the active one. When
    // that tab has closed meanwhile, nothing is opened.
    std::optional<UUID> destination = spaceOf(from);
    if (!destination) return std::nullopt;
    Tab tab = newTab(url);
    // Needed because changeState() starts the idle time only of tabs that were visible before. A
    // tab born hidden would have none, and idleTabs() would never take it as idle.
    if (inBackground) tab.idleSince = now_();
    if (withReminder && !isPrivate_) tab.reminder = now_().adding(reminderDelay_);
    UUID id = tab.id;
    changeState([&](BrowserState& s) {
        Space* space = s.space(*destination);
        if (!space) return;
        space->unpinnedItems.insert(space->unpinnedItems.begin(), SidebarItem::tab(tab));
        if (!inBackground) {
            s.activeSpaceID = space->id;
            space->visibleItemID = id;
        }
    });
    // A background tab is not visible, so changeState() does not load it; it is added here so that
    // its page loads behind the current one.
    std::set<UUID> loaded = loadedTabIDs_;
    loaded.insert(id);
    setLoadedTabs(std::move(loaded));
    return id;
}

void Browser::showTab(const UUID& id) {
    Publication publication(*this);
    std::optional<UUID> spaceID = spaceOf(id);
    if (!spaceID || !state_.space(*spaceID)) return;
    changeState([&](BrowserState& s) {
        s.activeSpaceID = *spaceID;
        Space& space = *s.space(*spaceID);
        std::optional<SidebarPlace> place = space.location(id);
        // spaceOf() found the ID but no section holds it, so it is a favorite, and its own ID
        // names the visible item.
        if (!place) {
            space.visibleItemID = id;
            s.updateTab(id, [](Tab& t) { t.reminder.reset(); });
            return;
        }
        // Read first and written only where something changes, so that the
        // section's items stay shared with the saved state otherwise.
        const SidebarItem& item = std::as_const(space)[place->section][place->index];
        const UUID itemID = item.id();
        const Split* split = item.asSplit();
        // A split shown by its own ID keeps its focus: only a member may have it.
        bool refocus = split && item.containsTab(id) && split->focusedTabID != id;
        const Tab* tab = item.findTab(id);
        bool reminded = tab && tab->reminder;
        if (refocus) space[place->section][place->index].asSplit()->focusedTabID = id;
        if (reminded) space[place->section][place->index].updateTab(id, [](Tab& t) { t.reminder.reset(); });
        // For a member of a split this is the split's ID: the visible item names a whole item, and
        // the split's focus tells which tab is meant.
        space.visibleItemID = itemID;
    });
}

// Closing.

void Browser::closeTab(const UUID& givenID) {
    // What closing means depends on where the tab lies. A favorite or pinned tab stays and is only
    // unloaded, a lone unpinned tab goes into the Archive, and a member of a split is archived
    // alone and taken out while the others remain. That holds for a member of a pinned split too.
    Publication publication(*this);
    // A copy: the caller's ID may live in the state that the close replaces.
    const UUID id = givenID;
    std::optional<UUID> spaceID = spaceOf(id);
    if (!spaceID) return;
    std::optional<Sidebar> sidebar = state_.sidebarOf(*spaceID);
    if (!sidebar) return;
    for (const Tab& favorite : sidebar->favorites) {
        if (favorite.id == id) {
            closeItem(SidebarItem::tab(favorite), Closing::unload, *spaceID);
            return;
        }
    }
    std::optional<SidebarPlace> place = sidebar->space.location(id);
    if (!place) return;
    const SidebarItem item = sidebar->space[place->section][place->index];
    if (item.asTab()) {
        closeItem(item, place->section == SidebarSection::pinned ? Closing::unload : Closing::archiveAndRemove,
                  *spaceID);
        return;
    }
    const Split& split = *item.asSplit();
    auto member = std::find_if(split.tabs.begin(), split.tabs.end(), [&](const Tab& t) { return t.id == id; });
    // The ID was that of the split itself, which this method does not close; closeSplit() does.
    if (member == split.tabs.end()) return;
    // Archived first and removed second, so when the Archive cannot be written the tab stays open.
    if (!moveToArchive(SidebarItem::tab(*member), *spaceID)) return;
    changeState([&](BrowserState& s) {
        if (Space* space = s.space(*spaceID)) space->removeMember(id);
    });
    unloadTabs({*member});
}

void Browser::closeSplit(const UUID& id) {
    Publication publication(*this);
    const Space& space = activeSpace();
    std::optional<SidebarPlace> place = space.location(id);
    if (!place) return;
    const SidebarItem item = space[place->section][place->index];
    // location() also finds a split through one of its members. Only the split's own ID may close
    // the whole of it.
    if (!item.asSplit() || item.id() != id) return;
    closeItem(item, place->section == SidebarSection::pinned ? Closing::unload : Closing::archiveAndRemove,
              state_.activeSpaceID);
}

void Browser::discardTab(const UUID& id) {
    Publication publication(*this);
    const Space& space = activeSpace();
    std::optional<SidebarPlace> place = space.location(id);
    // Only a lone unpinned tab of the active Space is dropped without an Archive entry. A member
    // of a split, a pinned tab or a favorite goes through closeTab() and is treated as usual.
    if (place && place->section == SidebarSection::unpinned) {
        const SidebarItem& item = space[place->section][place->index];
        if (item.asTab() && item.id() == id) {
            // Passes a copy, because `item` refers into the state that closeItem() replaces.
            closeItem(SidebarItem(item), Closing::discard, state_.activeSpaceID);
            return;
        }
    }
    closeTab(id);
}

void Browser::closeItem(const SidebarItem& item, Closing closing, const UUID& in) {
    std::optional<Sidebar> sidebar = state_.sidebarOf(in);
    if (!sidebar) return;
    std::vector<SidebarItem> items = sidebar->items();
    auto found = std::find_if(items.begin(), items.end(), [&](const SidebarItem& i) { return i.id() == item.id(); });
    // Once the item is erased, its old position names the one that followed. Closing B in A, B, C
    // leaves A, C and position 1 is C; closing C leaves A, B, position 2 is past the end, and B,
    // the last, is shown.
    std::size_t position = static_cast<std::size_t>(found - items.begin());
    if (found != items.end()) items.erase(found);

    // The only exit that leaves the item open after the choice was made: its Archive entry could
    // not be written.
    if (closing == Closing::archiveAndRemove && !moveToArchive(item, in)) return;

    std::vector<Tab> tabs = item.tabs();
    changeState([&](BrowserState& s) {
        for (const Tab& t : tabs) {
            // A closed tab neither reminds nor counts as one that shows unread counts. The second
            // flag would otherwise make unloadTabsIdleFor() spare it when it is opened again.
            s.updateTab(t.id, [](Tab& tab) {
                tab.reminder.reset();
                tab.hasShownUnreadCount = false;
            });
        }
        std::optional<Sidebar> edited = s.sidebarOf(in);
        if (!edited) return;
        Space& space = edited->space;
        if (closing != Closing::unload) {
            erase_if(space.unpinnedItems, [&](const SidebarItem& i) { return i.id() == item.id(); });
        }
        // Must be done here for pinned items and favorites. They stay in the Sidebar after
        // closing, so replaceVisibleItemsThatLeft() would see no reason to show something else.
        if (space.visibleItemID == item.id()) {
            if (items.empty()) {
                space.visibleItemID.reset();
            } else {
                space.visibleItemID = (position < items.size() ? items[position] : items.back()).id();
            }
        }
        s.setSidebarOf(in, std::move(edited));
    });
    // changeState() drops only tabs that left the state. Pinned tabs and favorites are still in it
    // and have to be unloaded by name.
    unloadTabs(tabs);
}

bool Browser::moveToArchive(const SidebarItem& item, const UUID& from) {
    // False tells the caller to keep the item where it is, since it has no copy in the Archive.
    const Space* space = state_.space(from);
    if (!space) return false;
    return archives_.archive(item, from, space->profileID);
}

// ---- Spaces and Profiles ----

UUID Browser::createSpace(const std::string& name, const std::optional<std::string>& emoji, SpaceColor color,
                          const std::optional<UUID>& profileID) {
    Publication publication(*this);
    // A private window keeps the one Space made at its start, so the caller gets that Space's ID
    // back and not a new one.
    if (isPrivate_) return state_.activeSpaceID;
    Space space;
    space.id = UUID::random();
    space.name = name;
    space.emoji = emoji;
    space.color = color;
    // A Profile that is not given or not known is replaced by that of the active Space, so a new
    // Space does not name a missing Profile.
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
    if (!state_.space(id)) return;
    changeState([&](BrowserState& s) { s.activeSpaceID = id; });
}

void Browser::switchSpace(int by) {
    Publication publication(*this);
    const auto& spaces = state_.spaces;
    auto active =
        std::find_if(spaces.begin(), spaces.end(), [&](const Space& s) { return s.id == state_.activeSpaceID; });
    if (active == spaces.end()) return;
    // Worked out in signed numbers, so going left from the first Space gives -1 and not a huge
    // index. The clamp turns it into 0; with three Spaces, going right from index 2 gives 3 and is
    // clamped to 2. Both end in an edit without effect.
    long target = static_cast<long>(active - spaces.begin()) + by;
    target = std::clamp(target, 0L, static_cast<long>(spaces.size()) - 1);
    switchToSpace(spaces[static_cast<std::size_t>(target)].id);
}

void Browser::deleteSpace(const UUID& id) {
    Publication publication(*this);
    // One Space has to remain, because activeSpace() depends on finding one.
    if (state_.spaces.size() < 2) return;
    auto found = std::find_if(state_.spaces.begin(), state_.spaces.end(), [&](const Space& s) { return s.id == id; });
    if (found == state_.spaces.end()) return;
    std::size_t index = static_cast<std::size_t>(found - state_.spaces.begin());
    const Space space = *found;

    std::set<UUID> archived;
    // All unpinned items must reach the Archive or the Space stays. Pinned items are not archived
    // and go with the Space.
    for (const SidebarItem& item : space.unpinnedItems) {
        if (moveToArchive(item, id)) {
            archived.insert(item.id());
            continue;
        }
        if (!archived.empty()) {
            // Takes back what this call had archived, since those items are still open in the
            // Space that stays. If deleting the rows fails as well, loadProfileData() removes
            // entries with open tabs at the next start.
            archives_.removeFromMemory(space.profileID, archived);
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
        // Reads the list after the erase. Deleting index 2 shows index 1, its left neighbour;
        // deleting index 0 shows the new first one.
        if (s.activeSpaceID == id) s.activeSpaceID = s.spaces[index == 0 ? 0 : index - 1].id;
    });
}

std::optional<UUID> Browser::createProfile(const std::string& name) {
    Publication publication(*this);
    // Without a path there is no file to put the Profile's database next to, which is the case in
    // a private window.
    if (!databasePath_) return std::nullopt;
    Profile profile{UUID::random(), name, false};
    try {
        // The Profile's own database is opened before the Profile is stored. A file that cannot be
        // made thus leaves no Profile behind that would have no database.
        databases_->profiles.emplace(profile.id, openProfileDatabase(profile.id, databasePath_));
    } catch (const std::exception& error) {
        logger_.error(category, "Creating Profile " + profile.id.string() + " failed: " + error.what());
        return std::nullopt;
    }
    try {
        databases_->app.save(profile);
    } catch (const std::exception& error) {
        logger_.error(category, "Creating Profile " + profile.id.string() + " failed: " + error.what());
        // Undoes the first step when the second failed, so memory holds no database for a Profile
        // that was not stored.
        databases_->profiles.erase(profile.id);
        return std::nullopt;
    }
    profiles_.push_back(profile);
    markChanged(BrowserField::profiles);
    archives_.addProfile(profile.id);
    return profile.id;
}

bool Browser::canDeleteProfile(const UUID& id) const {
    std::optional<Profile> found = profile(id);
    // The default Profile stays, as load() and giveUnknownProfilesSpacesTheDefault() fall back on
    // it. A Profile that a Space still uses stays as well, or that Space would name one that is
    // gone.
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
        // The stored Profile goes first. When that fails nothing has been touched yet, and the
        // Profile remains complete.
        databases_->app.deleteProfile(deleted);
    } catch (const std::exception& error) {
        logger_.error(category, "Deleting Profile " + id.string() + " failed: " + error.what());
        return false;
    }
    std::erase_if(profiles_, [&](const Profile& p) { return p.id == id; });
    markChanged(BrowserField::profiles);
    // The entry does not come back: ensureFavoritesEntries() adds one only for Profiles that
    // Spaces use, and canDeleteProfile() has ruled that out.
    changeState([&](BrowserState& s) { s.favorites.erase(id); });
    extensionRegistry_.forgetProfile(id);
    archives_.forgetProfile(id);
    siteSettings_.forgetProfile(id);
    // Gives up the open database before its files are deleted below.
    databases_->profiles.erase(id);
    if (databasePath_) {
        std::vector<UUID> kept;
        for (const Profile& p : profiles_) kept.push_back(p.id);
        try {
            // Names the Profiles to keep, not the one to delete. A failure is only logged, because
            // the Profile itself is gone by now, and clearProfilesFolder() goes over the files
            // again at the next start.
            ProfileDatabase::deleteAll(kept, *databasePath_);
        } catch (const std::exception& error) {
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
    if (!space || space->profileID == profileID) return;
    // Web content belongs to the old Profile, so the Space's tabs are unloaded before the change.
    // Those that are visible afterwards are loaded again by changeState().
    unloadTabs(space->sidebarTabs());
    changeState([&](BrowserState& s) {
        // A visible favorite belongs to the old Profile and is no longer in this Space's Sidebar
        // after this; changeState() then shows a neighbour that is.
        if (Space* edited = s.space(to)) edited->profileID = profileID;
    });
}

std::optional<Profile> Browser::profile(const UUID& id) const {
    for (const Profile& p : profiles_)
        if (p.id == id) return p;
    return std::nullopt;
}

std::optional<Profile> Browser::profileOfTab(const UUID& tabID) const {
    std::optional<UUID> profileID = state_.profileID(tabID);
    return profileID ? profile(*profileID) : std::nullopt;
}

// ---- The Archive ----

void Browser::restoreLastArchivedItem() {
    Publication publication(*this);
    const auto& archive = this->archive();
    // Hands over a reference into the very entry that restoreArchivedItem() takes out, which is
    // one reason for the copy made there.
    if (!archive.empty()) restoreArchivedItem(archive.front().id());
}

void Browser::restoreArchivedItem(const UUID& givenID) {
    Publication publication(*this);
    // A copy: the caller's ID may live in the Archive entry that is erased below.
    const UUID id = givenID;
    UUID profileID = activeSpace().profileID;
    // Takes the entry out of the Archive in memory only. Its rows stay in the database until the
    // Spaces are saved with the item in them.
    std::optional<ArchivedItem> taken = archives_.take(profileID, id);
    if (!taken) return;
    ArchivedItem restored = std::move(*taken);

    bool written = changeState([&](BrowserState& s) {
        // The item returns to the Space it came from if that still exists and still uses this
        // Profile. Otherwise it goes to the active Space, which uses the Profile whose Archive was
        // searched.
        const Space* origin = s.space(restored.spaceID);
        if (origin && origin->profileID == profileID) s.activeSpaceID = origin->id;
        Space& active = *s.space(s.activeSpaceID);
        active.unpinnedItems.insert(active.unpinnedItems.begin(), restored.item);
        active.visibleItemID = id;
    });
    // Until the restored item is stored with the Spaces, its Archive rows are
    // the only copy on disk: keep them, so a restart finds it in the Archive.
    if (!written) return;
    try {
        // If this fails the item is in the Spaces and in the Archive on disk; loadProfileData()
        // settles that at the next start in favour of the open one.
        profileDatabase(profileID).deleteArchivedItems({id});
    } catch (const std::exception& error) {
        logger_.error(category,
                      "Removing " + id.string() + " from the Archive failed after restoring it: " + error.what());
    }
}

void Browser::deleteArchivedItem(const UUID& id) {
    Publication publication(*this);
    // Searches the Archive of the active Space's Profile only, the same one that archive() shows.
    archives_.deleteWhere(activeSpace().profileID, [&](const ArchivedItem& a) { return a.id() == id; });
}

void Browser::clearArchive() {
    Publication publication(*this);
    archives_.deleteWhere(activeSpace().profileID, [](const ArchivedItem&) { return true; });
}

// ---- Pinning, moving and favorites ----

// Pinning.

bool Browser::isPinned(const UUID& id) const {
    return holdsItem(activeSpace().pinnedItems, id);
}

void Browser::pinTab(const UUID& id) {
    Publication publication(*this);
    // Takes whole unpinned items only: a favorite, a pinned item or a member of a split does
    // nothing here. Without an anchor the item goes to the end of the pinned ones.
    if (!holdsItem(activeSpace().unpinnedItems, id)) return;
    moveItem(id, SidebarSection::pinned, std::nullopt);
}

void Browser::unpinTab(const UUID& id) {
    Publication publication(*this);
    if (!isPinned(id)) return;
    // The item comes to the top of the unpinned section, and moveItem() starts its idle time anew
    // and clears the home address of a lone tab.
    moveItem(id, SidebarSection::unpinned, firstUnpinnedID(activeSpace()));
}

void Browser::togglePinned(const UUID& id) {
    Publication publication(*this);
    if (isPinned(id)) {
        unpinTab(id);
    } else {
        pinTab(id);
    }
}

// Moving within the active Sidebar.

void Browser::moveItem(const UUID& givenID, SidebarSection to, const std::optional<UUID>& before) {
    Publication publication(*this);
    const UUID id = givenID;  // the caller's ID may live in the state that the move replaces
    // Dropping a thing right before itself moves nothing, and the anchor would be gone once the
    // thing is taken out.
    if (before == id) return;
    std::optional<Sidebar> sidebar = state_.sidebarOf(state_.activeSpaceID);
    // Takes a whole item of the active Sidebar or a single tab, which may be a member of a split
    // and is then pulled out of it.
    if (!sidebar || (!sidebar->item(id) && !tab(id))) return;
    if (to == SidebarSection::pinned && isPrivate_) return;

    std::optional<SidebarPlace> place = sidebar->space.location(id);
    // Worked out before the change, because once the item is taken out the Sidebar no longer tells
    // where it was. Favorites count as the pinned side, since they are not archived for being idle
    // either.
    const bool fromPinnedSide = holdsTab(sidebar->favorites, id) || (place && place->section == SidebarSection::pinned);
    const Date now = now_();

    changeSidebar([&](Sidebar& edited) {
        std::optional<SidebarItem> removed = edited.removeItem(id);
        if (!removed) return;
        SidebarItem item = std::move(*removed);
        if (to == SidebarSection::unpinned && fromPinnedSide) {
            // Its idle time for archiving starts anew where idle items get archived.
            for (const Tab& t : item.tabs()) {
                // Without this, a tab pinned and idle for a month would be archived at the first
                // pass after being unpinned. A visible tab has no idle time and gets none.
                if (t.idleSince) item.updateTab(t.id, [now](Tab& tab) { tab.idleSince = now; });
            }
        }
        // Home addresses follow the section: a lone tab that gets pinned keeps its own or takes
        // its current address, and one that goes to the unpinned section loses it. Splits are
        // passed over, as their tabs give up the home address on joining.
        if (Tab* lone = item.asTab()) {
            lone->hasShownUnreadCount = false;
            if (to == SidebarSection::unpinned) {
                lone->homeURL.reset();
            } else if (!lone->homeURL) {
                lone->homeURL = lone->url;
            }
        }
        ItemList& items = edited.space[to];
        std::ptrdiff_t index = insertionIndex(items, before, [](const SidebarItem& i) { return i.id(); });
        items.insert(items.begin() + index, std::move(item));
    });
}

void Browser::moveItemToSpace(const UUID& givenID, const UUID& toSpace) {
    Publication publication(*this);
    const UUID id = givenID;
    const Space& active = activeSpace();
    // Favorites belong to a Profile and show in every Space that uses it, so they cannot be moved
    // to one Space.
    if (toSpace == active.id || isFavorite(id)) return;
    std::optional<SidebarPlace> place = active.location(id);
    if (!place) return;
    const SidebarItem& found = active[place->section][place->index];
    // Only whole items move between spaces, never a tab out of its split.
    if (found.id() != id) return;
    const Space* target = state_.space(toSpace);
    if (!target) return;

    // Copied because the lookups above refer into the state that changeState() replaces.
    const SidebarSection section = place->section;
    const UUID activeID = active.id;
    // Web content is kept per Profile: the tabs must not stay loaded into another one.
    if (target->profileID != active.profileID) unloadTabs(found.tabs());

    changeState([&](BrowserState& s) {
        std::optional<Sidebar> sidebar = s.sidebarOf(activeID);
        // Checked before anything is taken out, so an item cannot be removed from one Space
        // without arriving in the other.
        if (!s.space(toSpace) || !sidebar) return;
        std::optional<SidebarItem> removed = sidebar->removeItem(id);
        if (!removed) return;
        s.setSidebarOf(activeID, std::move(sidebar));
        Space& destination = *s.space(toSpace);
        if (section == SidebarSection::unpinned) {
            // The section is kept: an unpinned item arrives at the top of the other Space, a
            // pinned one at the end of its pinned items.
            destination.unpinnedItems.insert(destination.unpinnedItems.begin(), std::move(*removed));
        } else {
            destination.pinnedItems.push_back(std::move(*removed));
        }
    });
}

void Browser::resetTabToHome(const UUID& givenID) {
    Publication publication(*this);
    const UUID id = givenID;
    std::optional<Tab> found = tab(id);
    // Unpinned lone tabs and members of splits normally have no home address, because moving or
    // joining clears it, so they do nothing here.
    if (!found || !found->homeURL) return;
    const URL home = *found->homeURL;
    changeSidebar([&](Sidebar& sidebar) {
        auto favorite =
            std::find_if(sidebar.favorites.begin(), sidebar.favorites.end(), [&](const Tab& t) { return t.id == id; });
        if (favorite != sidebar.favorites.end()) {
            favorite->url = home;
            sidebar.space.visibleItemID = id;
            return;
        }
        sidebar.space.updateTab(id, [&](Tab& t) { t.url = home; });
        // A member of a split is shown through its split, focused, like showTab
        // does: the visible item must name an item.
        std::optional<SidebarPlace> place = sidebar.space.location(id);
        if (!place) return;
        SidebarItem& item = sidebar.space[place->section][place->index];
        if (Split* split = item.asSplit()) split->focusedTabID = id;
        sidebar.space.visibleItemID = item.id();
    });
}

// Favorites.

void Browser::addToFavorites(const UUID& id) {
    Publication publication(*this);
    // Without this test a favorite would be moved to the end of the list, since moveToFavorites()
    // also serves for reordering.
    if (isFavorite(id)) return;
    moveToFavorites(id, std::nullopt);
}

void Browser::moveToFavorites(const UUID& givenID, const std::optional<UUID>& before) {
    Publication publication(*this);
    const UUID id = givenID;
    if (before == id || isPrivate_) return;
    std::optional<Sidebar> sidebar = state_.sidebarOf(state_.activeSpaceID);
    if (!sidebar) return;
    std::optional<SidebarItem> found = sidebar->item(id);
    // Only a lone tab can become a favorite; a split, or a tab inside one, is not taken.
    if (!found || !found->asTab()) return;

    changeSidebar([&](Sidebar& edited) {
        std::optional<SidebarItem> removed = edited.removeItem(id);
        if (!removed || !removed->asTab()) return;
        Tab favorite = std::move(*removed->asTab());
        // Takes the current address as home unless the tab has one, so resetTabToHome() has
        // somewhere to go. A pinned tab brings its own along.
        if (!favorite.homeURL) favorite.homeURL = favorite.url;
        std::ptrdiff_t index = insertionIndex(edited.favorites, before, [](const Tab& t) { return t.id; });
        edited.favorites.insert(edited.favorites.begin() + index, std::move(favorite));
    });
}

void Browser::removeFromFavorites(const UUID& id) {
    Publication publication(*this);
    if (!isFavorite(id)) return;
    // Goes through moveItem(), which clears the home address and starts the idle time anew as the
    // tab enters the section where idle items are archived.
    moveItem(id, SidebarSection::unpinned, firstUnpinnedID(activeSpace()));
}

// ---- Splits ----

bool Browser::canShowInSplit(const UUID& beside) const {
    std::optional<SidebarItem> visible = visibleItem();
    // A favorite is never split, so a visible favorite takes no pane beside it.
    return visible && !isFavorite(visible->id()) && visible->containsTab(beside);
}

bool Browser::canSplitTab(const UUID& id, const UUID& beside) const {
    // The tab must be in the active Sidebar, where tab() looks, and must not be a favorite.
    if (id == beside || isFavorite(id) || !tab(id)) return false;
    return canShowInSplit(beside);
}

// Puts `tab` beside the pane `of` in the item `joining`. The new split is built here on the side,
// by extending a copy of an existing split or by starting one around a lone tab, and then swapped
// into the active Sidebar in one edit.
UUID Browser::showInSplit(Tab tab, SplitEdge at, const UUID& of, const SidebarItem& joining) {
    tab.reminder.reset();
    Split split;
    if (const Split* existing = joining.asSplit()) {
        split = *existing;
    } else {
        Tab lone = *joining.asTab();
        lone.homeURL.reset();
        split = Split{UUID::random(), {lone}, SplitLayout::tab(lone.id), lone.id};
    }
    // True when a pane only changes its place within its own split. The split test is needed
    // because a lone tab also contains itself.
    const bool alreadyMember = joining.containsTab(tab.id) && joining.asSplit();
    const UUID tabID = tab.id;
    // Takes out the old pane first, so a member that moves is not in the split twice. A tab that
    // comes from elsewhere is simply not found.
    split.remove(tabID);
    tab.homeURL.reset();
    split.insert(std::move(tab), at, of);
    split.focusedTabID = tabID;

    const UUID joinedID = joining.id();
    changeSidebar([&](Sidebar& sidebar) {
        // Works on a second copy that is taken over only at the end. If the joined item turns out
        // to be missing, the return below also undoes the removal of the tab.
        Sidebar edited = sidebar;
        Space& space = edited.space;
        std::optional<SidebarPlace> from;
        if (!alreadyMember) {
            // Remembered before the removal, for the case below where the split takes the tab's
            // place. A tab that was just opened has no place yet.
            from = space.location(tabID);
            edited.removeItem(tabID);
        }
        // Looked up after the removal, because taking out a tab shifts the index of the items
        // behind it.
        std::optional<SidebarPlace> target = space.location(joinedID);
        // The joined item is a whole item of this space; without it there is nothing to join.
        if (!target || space[target->section][target->index].id() != joinedID) return;
        // Joining a pinned tab to an unpinned one makes the split pinned, at the tab's old place.
        // With P0, P1, P2 pinned and P1 joining, the pinned items are P0, P2 after the removal,
        // and inserting at 1 gives P0, split, P2.
        if (from && from->section == SidebarSection::pinned && target->section == SidebarSection::unpinned) {
            space.unpinnedItems.erase(space.unpinnedItems.begin() + static_cast<std::ptrdiff_t>(target->index));
            std::size_t index = std::min(from->index, space.pinnedItems.size());
            space.pinnedItems.insert(space.pinnedItems.begin() + static_cast<std::ptrdiff_t>(index),
                                     SidebarItem::split(split));
        } else {
            space[target->section][target->index] = SidebarItem::split(split);
        }
        space.visibleItemID = split.id;
        sidebar = std::move(edited);
    });
    return split.id;
}

std::optional<UUID> Browser::createSplit(const std::vector<UUID>& tabIDs) {
    Publication publication(*this);
    // As a set, so an ID given twice counts once. Only lone tabs of the active Space are
    // collected, and the panes follow the Sidebar's order, not the order of the argument.
    const std::set<UUID> wanted(tabIDs.begin(), tabIDs.end());
    std::vector<Tab> collected;
    for (SidebarSection section : sidebarSectionAllCases) {
        for (const SidebarItem& item : activeSpace()[section]) {
            const Tab* lone = item.asTab();
            if (lone && wanted.count(lone->id)) collected.push_back(*lone);
        }
    }
    if (collected.size() < 2) return std::nullopt;

    std::optional<Tab> focused = focusedTab();
    // The tab that has the focus keeps it if it is among the joined ones; otherwise the first in
    // Sidebar order gets it.
    UUID focus = collected.front().id;
    if (focused && std::any_of(collected.begin(), collected.end(), [&](const Tab& t) { return t.id == focused->id; }))
        focus = focused->id;
    std::set<UUID> joined;
    for (Tab& t : collected) {
        joined.insert(t.id);
        t.homeURL.reset();
    }
    // Read before `collected` is moved into the split below.
    const UUID firstID = collected.front().id;
    Split split = Split::make(std::move(collected), focus);
    const UUID splitID = split.id;

    changeActiveSpace([&](Space& space) {
        std::optional<SidebarPlace> first = space.location(firstID);
        if (!first) return;
        // The split takes the place of its first tab. The erase that follows removes the other
        // tabs by their IDs and spares the split, which has an ID of its own.
        space[first->section][first->index] = SidebarItem::split(std::move(split));
        for (SidebarSection section : sidebarSectionAllCases) {
            erase_if(space[section], [&](const SidebarItem& item) { return joined.count(item.id()) > 0; });
        }
        space.visibleItemID = splitID;
    });
    return splitID;
}

std::optional<UUID> Browser::splitTab(const UUID& id, SplitEdge at, const UUID& of) {
    Publication publication(*this);
    // This form splits the visible item, so `of` must be one of its panes. The form with two tabs
    // below works with any item of the active Space and puts the tab on the right.
    if (!canSplitTab(id, of)) return std::nullopt;
    std::optional<Tab> moved = tab(id);
    std::optional<SidebarItem> visible = visibleItem();
    if (!moved || !visible) return std::nullopt;
    return showInSplit(std::move(*moved), at, of, *visible);
}

std::optional<UUID> Browser::splitTab(const UUID& id, const UUID& with) {
    Publication publication(*this);
    if (id == with || isFavorite(id) || isFavorite(with)) return std::nullopt;
    std::optional<Tab> moved = tab(id);
    if (!moved || !tab(with)) return std::nullopt;
    const SidebarItem* target = itemAt(activeSpace(), with);
    if (!target) return std::nullopt;
    const SidebarItem joining = *target;  // a copy: the split replaces it in the state
    return showInSplit(std::move(*moved), SplitEdge::right, with, joining);
}

std::optional<UUID> Browser::openTabInSplit(const URL& url, SplitEdge at, const UUID& of) {
    Publication publication(*this);
    std::optional<SidebarItem> visible = visibleItem();
    if (!canShowInSplit(of) || !visible) return std::nullopt;
    // The tab is in no Space yet, so showInSplit() finds nothing to remove and only adds it. The
    // caller gets the tab's ID, not that of the split.
    Tab opened{UUID::random(), url};
    const UUID id = opened.id;
    showInSplit(std::move(opened), at, of, *visible);
    return id;
}

bool Browser::focusPane(SplitEdge toward) {
    Publication publication(*this);
    std::optional<SidebarItem> visible = visibleItem();
    const Split* split = visible ? visible->asSplit() : nullptr;
    if (!split) return false;
    std::optional<UUID> neighbour = split->layout.pane(toward, split->focusedTabID);
    if (!neighbour) return false;
    // Goes through showTab(), so moving the focus to a pane also clears that tab's reminder, as a
    // click on the tab would.
    showTab(*neighbour);
    return true;
}

void Browser::resizeDivision(const std::vector<int>& at, const UUID& of, const std::vector<double>& to) {
    Publication publication(*this);
    changeActiveSpace([&](Space& space) {
        std::optional<SidebarPlace> place = space.location(of);
        if (!place) return;
        // Read through const so that a call without effect leaves the items shared with the saved
        // state; the writing access comes only once there is a new layout.
        const Split* split = std::as_const(space)[place->section][place->index].asSplit();
        if (!split) return;
        std::optional<SplitLayout> resized = split->layout.resizing(at, to);
        if (!resized) return;
        space[place->section][place->index].asSplit()->layout = std::move(*resized);
    });
}

void Browser::unsplit(const UUID& id) {
    Publication publication(*this);
    const SidebarItem* found = itemAt(activeSpace(), id);
    if (!found || !found->asSplit()) return;
    // Dissolved by the split's own ID even when a member's ID was given, so a
    // visible split hands its visibility to its focused tab.
    const UUID splitID = found->id();
    changeActiveSpace([&](Space& space) {
        if (std::optional<SidebarPlace> place = space.location(splitID)) space.replaceSplit(splitID, *place);
    });
}

// ---- Idle unloading and automatic archiving ----

std::vector<Tab> Browser::idleTabs(const std::vector<Tab>& in, double delay) const {
    // With now at 1000 and a delay of 300 the threshold is 700: a tab idle since 700 is taken, one
    // idle since 701 is not.
    const Date threshold = now_().adding(-delay);
    const std::set<UUID> visible = state_.visibleTabIDs();
    std::vector<Tab> idle;
    for (const Tab& tab : in) {
        if (visible.count(tab.id) || tabsPlayingMedia_.count(tab.id)) continue;
        // A tab without an idle time is not taken, however long the delay.
        if (tab.idleSince && *tab.idleSince <= threshold) idle.push_back(tab);
    }
    return idle;
}

void Browser::unloadHiddenTabs() {
    unloadTabsIdleFor(unloadDelay_);
}

std::size_t Browser::reclaimHiddenTabs() {
    // A delay of 0 takes every loaded tab that has been idle up to now. Tabs that are visible,
    // play media or have shown an unread count still stay.
    std::size_t unloaded = unloadTabsIdleFor(0);
    logger_.info(category, "Memory runs low; hidden tabs unloaded: " + std::to_string(unloaded));
    return unloaded;
}

std::size_t Browser::unloadTabsIdleFor(double delay) {
    Publication publication(*this);
    // Only loaded tabs can be unloaded, so the others need not be looked at.
    std::vector<Tab> candidates;
    // A tab that has shown an unread count stays loaded so that it can show new ones, whatever the
    // delay.
    state_.forEachTab([&](const Tab& tab) {
        if (!tab.hasShownUnreadCount && loadedTabIDs_.count(tab.id)) candidates.push_back(tab);
    });
    std::vector<Tab> idle = idleTabs(candidates, delay);
    unloadTabs(idle);
    return idle.size();
}

void Browser::archiveIdleItems() {
    Publication publication(*this);
    if (isPrivate_) return;
    // Each Profile's items go into its Archive in one transaction, where each
    // item still succeeds or fails on its own: one failed item keeps only that
    // item open. The removals then share one save.
    std::map<UUID, std::vector<ArchivedItem>> byProfile;
    for (const Space& space : state_.spaces) {
        for (const SidebarItem& item : space.unpinnedItems) {
            std::vector<Tab> tabs = item.tabs();
            // One tab with a reminder keeps its whole item open, due or not.
            if (std::any_of(tabs.begin(), tabs.end(), [](const Tab& t) { return t.reminder.has_value(); })) continue;
            // An item goes only when all its tabs are idle. A split with two tabs of which one
            // still plays gives 1 against 2 and stays.
            if (idleTabs(tabs, space.archivePeriod).size() != tabs.size()) continue;
            byProfile[space.profileID].push_back(archives_.copyOf(item, space.id));
        }
    }
    std::set<UUID> archived;
    for (auto& [profileID, items] : byProfile) {
        std::vector<std::exception_ptr> failures;
        try {
            // Yields one entry per item in the same order, empty for an item that was saved.
            failures = profileDatabase(profileID).saveEach(items);
        } catch (...) {
            // When the Profile has no open database or the call fails as a whole, every item
            // counts as failed for the same reason and stays open.
            failures.assign(items.size(), std::current_exception());
        }
        std::vector<std::size_t> failed;
        for (std::size_t index = 0; index < items.size(); ++index) {
            if (failures[index]) {
                failed.push_back(index);
            } else {
                // The ID is taken before the item is moved into the Archive in memory. Failed
                // items are not moved, so their IDs can still be read for the log below.
                archived.insert(items[index].id());
                archives_.add(profileID, std::move(items[index]));
            }
        }
        // Comes before the failures are reported. The other way round, one item that was saved
        // would wipe out the message about one that was not.
        if (failed.size() < items.size()) didSave();
        for (std::size_t index : failed) {
            try {
                // Thrown again only to get at its message, which an exception_ptr does not give
                // out directly.
                std::rethrow_exception(failures[index]);
            } catch (const std::exception& error) {
                didFailToSave("Archiving Sidebar Item " + items[index].id().string() + " failed: ", error);
            } catch (...) {
                didFailToSave("Archiving Sidebar Item " + items[index].id().string() + " failed: ",
                              std::runtime_error("unknown error"));
            }
        }
    }
    if (archived.empty()) return;
    // Removes exactly what reached the Archive, in one change for all Spaces.
    changeState([&](BrowserState& s) {
        for (Space& space : s.spaces) {
            erase_if(space.unpinnedItems, [&](const SidebarItem& item) { return archived.count(item.id()) > 0; });
        }
    });
}

void Browser::setArchivePeriod(double seconds) {
    Publication publication(*this);
    // A period of no length, a negative one or not a number would archive every
    // hidden item at the next pass or never compare sensibly.
    if (!std::isfinite(seconds) || seconds <= 0) return;
    changeActiveSpace([&](Space& space) { space.archivePeriod = seconds; });
}

void Browser::tabMediaDidChange(const UUID& givenID, bool isPlaying) {
    Publication publication(*this);
    const UUID id = givenID;
    // A report may arrive after the tab was unloaded; taking it would put an entry into
    // tabsPlayingMedia_ that breaks the rule of setLoadedTabs().
    if (!loadedTabIDs_.count(id)) return;
    if (isPlaying) {
        tabsPlayingMedia_.insert(id);
        return;
    }
    // A stop without a start before it is ignored, so repeated reports do not push the idle time
    // forward.
    if (tabsPlayingMedia_.erase(id) == 0) return;
    // A visible tab has no idle time and gets it from changeState() when it is hidden.
    if (state_.visibleTabIDs().count(id)) return;
    // A hidden tab that stops playing waits a whole delay from now.
    const Date now = now_();
    updateTab(id, [now](Tab& tab) { tab.idleSince = now; });
}

void Browser::tabLoadingDidChange(const UUID& id, std::optional<double> progress) {
    Publication publication(*this);
    if (!loadedTabIDs_.count(id)) return;
    // No progress means that loading has ended, so the entry goes and focusedTabLoadingProgress()
    // then answers with nothing.
    if (progress) {
        loadingProgress_[id] = *progress;
    } else {
        loadingProgress_.erase(id);
    }
    markChanged(BrowserField::loadingProgress);
}

std::optional<double> Browser::focusedTabLoadingProgress() const {
    std::optional<Tab> focused = focusedTab();
    if (!focused) return std::nullopt;
    auto found = loadingProgress_.find(focused->id);
    if (found == loadingProgress_.end()) return std::nullopt;
    return found->second;
}

// ---- Reminders ----

void Browser::setReminder(const UUID& givenID) {
    Publication publication(*this);
    if (isPrivate_) return;
    const UUID id = givenID;
    // Stored as a point in time, so a later change of the delay does not move it. Setting it again
    // replaces the earlier time.
    const Date dueAt = now_().adding(reminderDelay_);
    // A due time that is not finite never falls due; one that is not a number
    // is also lost on saving and breaks the sorting of the reminders list.
    if (!std::isfinite(dueAt.secondsSinceReferenceDate)) return;
    updateTab(id, [dueAt](Tab& tab) { tab.reminder = dueAt; });
}

void Browser::removeReminder(const UUID& givenID) {
    Publication publication(*this);
    const UUID id = givenID;
    updateTab(id, [](Tab& tab) { tab.reminder.reset(); });
}

void Browser::toggleReminder(const UUID& givenID) {
    Publication publication(*this);
    const UUID id = givenID;
    if (reminder(id)) {
        removeReminder(id);
    } else {
        setReminder(id);
    }
}

std::optional<Reminder> Browser::reminder(const UUID& ofTab) const {
    std::optional<Reminder> result;
    bool found = false;
    state_.forEachTab([&](const Tab& tab) {
        // forEachTab() cannot be left early, so the flag makes the later visits do nothing once
        // the tab was found, with or without a reminder.
        if (found || tab.id != ofTab) return;
        found = true;
        if (tab.reminder) result = reminderOf(tab, remindersCheckedAt_);
    });
    return result;
}

void Browser::clearReminders() {
    Publication publication(*this);
    changeState([](BrowserState& s) {
        for (const Tab& tab : s.tabs()) {
            // Only tabs with a reminder are updated, so an unaffected state stays equal and the
            // change ends without a save.
            if (tab.reminder) s.updateTab(tab.id, [](Tab& t) { t.reminder.reset(); });
        }
    });
}

std::vector<ReminderGroup> Browser::reminders() const {
    std::vector<ReminderGroup> groups;
    auto add = [&](const UUID& id, std::string name, const std::vector<Tab>& tabs) {
        ReminderGroup group{id, std::move(name), {}};
        for (const Tab& tab : tabs) {
            if (tab.reminder) group.reminders.push_back(reminderOf(tab, remindersCheckedAt_));
        }
        // A group without reminders is left out, which also makes front() in the sort below valid.
        if (group.reminders.empty()) return;
        std::stable_sort(group.reminders.begin(), group.reminders.end(), earlier);
        groups.push_back(std::move(group));
    };
    // Favorites are listed once per Profile and not with each Space, because Spaces with the same
    // Profile share them. The group then carries the Profile's ID, while a Space's group carries
    // that of the Space.
    for (const Profile& profile : profiles_) {
        std::string name = profiles_.size() < 2 ? "Favorites" : "Favorites (" + profile.name + ")";
        auto favorites = state_.favorites.find(profile.id);
        add(profile.id, std::move(name), favorites == state_.favorites.end() ? std::vector<Tab>{} : favorites->second);
    }
    for (const Space& space : state_.spaces) add(space.id, space.name, space.sidebarTabs());
    // Each group is already sorted, so its first reminder is its earliest, and the group with the
    // most urgent one comes first.
    std::stable_sort(groups.begin(), groups.end(), [](const ReminderGroup& a, const ReminderGroup& b) {
        return earlier(a.reminders.front(), b.reminders.front());
    });
    return groups;
}

int Browser::dueReminderCount() const {
    int count = 0;
    state_.forEachTab([&](const Tab& tab) {
        // Measured against the last check and not the clock, so the count, the list and
        // nextReminderDue() agree until checkReminders() runs. With a check at 100, a reminder for
        // 100 is due and one for 101 is next.
        if (tab.reminder && *tab.reminder <= remindersCheckedAt_) ++count;
    });
    return count;
}

std::optional<Date> Browser::nextReminderDue() const {
    std::optional<Date> next;
    state_.forEachTab([&](const Tab& tab) {
        // Looks only past the last check, so a reminder that is already due is not reported again
        // as the next one.
        if (tab.reminder && *tab.reminder > remindersCheckedAt_ && (!next || *tab.reminder < *next))
            next = tab.reminder;
    });
    return next;
}

void Browser::checkReminders() {
    Publication publication(*this);
    // Moves the line between due and upcoming reminders to the present. The reminders themselves
    // stay as they are.
    assign(BrowserField::remindersCheckedAt, remindersCheckedAt_, now_());
}

// ---- Start-up over damaged data ----

bool Browser::giveUnknownProfilesSpacesTheDefault(std::vector<Profile>& profiles, BrowserState& state) {
    auto known = [&](const UUID& id) {
        return std::any_of(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == id; });
    };
    // The usual case: every Space names a Profile that loaded, and false tells load() that nothing
    // was lost.
    if (std::all_of(state.spaces.begin(), state.spaces.end(), [&](const Space& s) { return known(s.profileID); })) {
        return false;
    }
    // Prefers the default Profile, then the first one that loaded, and makes a new one only when
    // there is none at all.
    auto fallback = std::find_if(profiles.begin(), profiles.end(), [](const Profile& p) { return p.isDefault; });
    if (fallback == profiles.end()) fallback = profiles.begin();
    if (fallback == profiles.end()) {
        Profile made{UUID::random(), "Default", true};
        // Stored at once, before any Space that names it is saved.
        databases_->app.save(made);
        logger_.error(category, "No Profile could be read; made Profile " + made.id.string());
        profiles.push_back(made);
        // push_back may move the elements, so the earlier iterator cannot be used any more.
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
    // A private window has no folder to clear.
    if (!databasePath_) return std::nullopt;
    std::vector<UUID> kept;
    for (const Profile& p : profiles) kept.push_back(p.id);
    std::filesystem::path unclaimed =
        databasePath_->parent_path() / "Profiles" / std::string(ProfileDatabase::unclaimedFolder);
    bool moved = false;
    try {
        // Only a file that existed and whose every Profile was read tells which Profiles were deleted.
        if (appDatabaseExisted_ && allProfilesRead) {
            // Deletes the files of Profiles that are not in `kept`. The other branch only moves
            // them, since the list may then lack a Profile whose data the user still wants.
            ProfileDatabase::deleteAll(kept, *databasePath_);
        } else {
            for (const std::string& name : ProfileDatabase::setAsideAll(kept, *databasePath_)) {
                logger_.error(category, "Moved " + name + ", which belongs to no Profile that loaded, into Profiles/" +
                                            std::string(ProfileDatabase::unclaimedFolder));
                moved = true;
            }
        }
    } catch (const std::exception& error) {
        // The start goes on without this step: the leftover files are in nobody's way and are
        // looked at again next time.
        logger_.error(category, std::string("Clearing the folder of deleted Profiles failed: ") + error.what());
    }
    if (!moved) return std::nullopt;
    return unclaimed;
}

void Browser::loadProfileData(const Profile& profile, const std::set<UUID>& openTabIDs,
                              const RowProblemHandler& logSkipped) {
    // Everything is read into this bundle before any of it is handed on. A read that fails halfway
    // therefore leaves the Browser's parts untouched, and the second attempt starts from nothing.
    struct Contents {
        ProfileDatabase db;
        std::vector<ArchivedItem> archive;
        SiteZooms zooms;
        SiteDecisions decisions;
    };
    auto read = [&] {
        // Local to the lambda, so when a later read throws, the database object is gone before its
        // file is moved aside.
        ProfileDatabase db = openProfileDatabase(profile.id, databasePath_);
        auto archive = db.loadArchive(logSkipped);
        auto zooms = db.loadPageZooms(logSkipped);
        auto decisions = db.loadSitePermissions(logSkipped);
        return Contents{std::move(db), std::move(archive), std::move(zooms), std::move(decisions)};
    };
    auto file = [&] { return databasePath_ ? ProfileDatabase::file(profile.id, *databasePath_) : std::filesystem::path("Profile database"); };

    std::optional<Contents> contents;
    try {
        contents.emplace(read());
    } catch (const std::exception& error) {
        // With a database in memory, or a failure that has to do with where the file lies, a fresh
        // file would not help, so the start ends with the name of the file.
        if (!databasePath_ || !isDamage(error)) throw FileError(file(), error.what());
        std::filesystem::path keptAt;
        try {
            keptAt = ProfileDatabase::setAsideDamaged(profile.id, *databasePath_, DamagedFile::stamp(now_()));
        } catch (const std::exception& moving) {
            // Names both failures, as the first explains why the file had to be moved at all.
            throw FileError(file(), std::string(error.what()) + "; moving it aside failed: " + moving.what());
        }
        logger_.error(category, "The database of Profile " + profile.id.string() + " could not be read (" +
                                    error.what() + "); it was moved to " + keptAt.filename().string() +
                                    " and started afresh");
        try {
            // Opens a new file in the place of the one that was moved. A second failure ends the
            // start; there is no third attempt.
            contents.emplace(read());
        } catch (const std::exception& again) {
            throw FileError(file(), again.what());
        }
        // Added only after the fresh database was read, so the user is not told of a new start
        // that failed.
        startNotices_.push_back(profileStartedAfreshNotice(profile.name));
    }

    std::vector<UUID> openAgain;
    std::vector<ArchivedItem> kept;
    for (ArchivedItem& item : contents->archive) {
        bool open = false;
        // One open tab is enough for the whole entry to count as open, so a restored split is
        // recognised even if some of its tabs were closed since.
        for (const Tab& t : item.item.tabs()) open = open || openTabIDs.count(t.id) > 0;
        if (open) {
            openAgain.push_back(item.id());
        } else {
            kept.push_back(std::move(item));
        }
    }
    archives_.setLoaded(profile.id, std::move(kept));
    try {
        contents->db.deleteArchivedItems(openAgain);
    } catch (const std::exception& error) {
        // The items stay out of the Archive in memory; the next start tries again.
        logger_.error(category, std::string("Removing open items from the Archive failed: ") + error.what());
    }
    siteSettings_.setLoaded(profile.id, std::move(contents->zooms), std::move(contents->decisions));
    // Comes last because the database is still needed above; after this hasProfileDatabase()
    // answers true for the Profile.
    databases_->profiles.emplace(profile.id, std::move(contents->db));
}

// ---- What pages report ----

void Browser::tabDidNavigate(const UUID& id, const URL& to) {
    Publication publication(*this);
    // Pages report on their own time, so the tab may have been closed when the report arrives.
    if (!tabInState(id)) return;
    updateTab(
        id,
        [&](Tab& tab) {
            // Another host has another favicon; the old one goes until loading finishes.
            if (tab.url.host() != to.host()) tab.faviconURL.reset();
            // Set after the hosts were compared; the other way round they would be equal and an
            // old favicon would stay.
            tab.url = to;
        },
        pageWriteSaving(id));
}

void Browser::tabDidCommitNavigation(const UUID& id, const URL& to) {
    std::optional<Profile> profile = profileOfTab(id);
    if (!profile) return;
    try {
        // Written straight into the Profile's History, outside changeState(), as a visit is no
        // part of the state. A failure is logged and does not set the save failure the user sees.
        profileDatabase(profile->id).recordVisit(to, now_());
    } catch (const std::exception& error) {
        logger_.error(category, std::string("Recording a visit in the History failed: ") + error.what());
    }
}

void Browser::tabTitleDidChange(const UUID& id, const std::string& to) {
    std::optional<Tab> found = tabInState(id);
    if (!found) return;
    std::optional<Profile> profile = profileOfTab(id);
    // An empty title leaves the History's title, and one still to be written, as they are.
    if (profile && !to.empty()) pageWrites_.keepTitle(id, profile->id, to, found->url);
    // Asked once and used for both the title and the state, so the two are either written now or
    // wait together.
    Saving saving = pageWriteSaving(id);
    if (saving == Saving::now) pageWrites_.writeTitle(id);
    // Worked out before the change, so the edit does not search the state that is being edited.
    bool isFavorite = state_.favorite(id).has_value();
    Publication publication(*this);
    updateTab(
        id,
        [&](Tab& tab) {
            tab.pageTitle = to;
            // Once set the flag stays: the favorite keeps being loaded to show new counts.
            if (isFavorite && tab.unreadCount()) tab.hasShownUnreadCount = true;
        },
        saving);
}

void Browser::tabDidFinishLoading(const UUID& id, const std::optional<URL>& declaredFaviconURL) {
    Publication publication(*this);
    if (!tabInState(id)) return;
    updateTab(
        id,
        [&](Tab& tab) {
            if (declaredFaviconURL && isWebAddress(*declaredFaviconURL)) {
                tab.faviconURL = declaredFaviconURL;
            } else {
                // Used when the page names no icon or one that is not on the web. The leading
                // slash replaces the whole path, so a page at /a/b gets the icon from the root of
                // its host.
                tab.faviconURL = tab.url.resolving("/favicon.ico");
            }
        },
        pageWriteSaving(id));
}

Browser::Saving Browser::pageWriteSaving(const UUID& tabID) {
    // Limits how often one tab's reports reach the disk. A report that is not admitted changes the
    // memory at once, and the write follows through flushDuePageWrites() or any other save.
    return pageWrites_.admit(tabID) ? Saving::now : Saving::deferred;
}

void Browser::flushDuePageWrites() {
    // One save covers the deferred changes of all tabs, because saveState() writes everything that
    // differs from the last saved state.
    if (pageWrites_.writeDue()) saveState();
}

void Browser::flushPageWrites() {
    // Writes the waiting titles whether they are due or not, then the state. The destructor relies
    // on this to leave nothing deferred.
    pageWrites_.writeAll();
    saveState();
}

std::optional<Tab> Browser::tabInState(const UUID& id) const {
    std::optional<Tab> found;
    state_.forEachTab([&](const Tab& tab) {
        if (!found && tab.id == id) found = tab;
    });
    return found;
}

std::optional<std::int64_t> Browser::unreadCount(const UUID& ofTab) const {
    // An unloaded page no longer updates its title, so a count read from it would be out of date.
    // Only favorites report one.
    if (!loadedTabIDs_.count(ofTab)) return std::nullopt;
    std::optional<Tab> favorite = state_.favorite(ofTab);
    return favorite ? favorite->unreadCount() : std::nullopt;
}

}  // namespace korvalin
