#include "store/Browser.h"
#include "store/BrowserLog.h"

#include <algorithm>
#include <bitset>

#include "base/FileError.h"

#include "store/BrowserPublication.h"
#include "store/StoreNotices.h"

namespace korvalin {

namespace {

using browserlog::category;

// Every Profile that a Space uses carries a favorites entry, possibly empty, so
// writing a Sidebar back never adds one and makes an unchanged edit effective.
void ensureFavoritesEntries(BrowserState& state) {
    for (const Space& space : state.spaces) state.favorites.try_emplace(space.profileID);
}

}  // namespace

std::unique_ptr<Browser> Browser::open(const std::filesystem::path& databaseAt, Clock now, Logger logger) {
    // An empty file is what a failed disk leaves: it tells no more than a missing
    // one, but the user had a saved state and must hear that it is gone.
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(databaseAt, error);
    bool existed = !error && size > 0;
    bool wasEmpty = !error && size == 0;
    AppDatabase database = [&] {
        try {
            return AppDatabase::open(databaseAt);
        } catch (const std::exception& failure) {
            throw FileError(databaseAt, failure.what());
        }
    }();
    std::unique_ptr<Browser> browser(new Browser(std::move(database), databaseAt, std::move(now), std::move(logger)));
    browser->appDatabaseExisted_ = existed;
    browser->appDatabaseWasEmpty_ = wasEmpty;
    browser->load();
    return browser;
}

std::unique_ptr<Browser> Browser::forPrivateWindow(Clock now, Logger logger) {
    std::unique_ptr<Browser> browser(
        new Browser(AppDatabase::inMemory(), std::nullopt, std::move(now), std::move(logger)));
    browser->load();
    return browser;
}

Browser::Browser(AppDatabase database, std::optional<std::filesystem::path> at, Clock now, Logger logger)
    : isPrivate_(!at.has_value()),
      database_(std::move(database)),
      databaseURL_(std::move(at)),
      now_(std::move(now)),
      logger_(std::move(logger)) {}

Browser::~Browser() {
    // A store whose start failed holds no state of the user's: a save would
    // write its empty state over theirs.
    if (loaded_) {
        flushPageWrites();
    } else {
        cancelPageWriteTimer();
    }
}

ProfileDatabase Browser::openProfileDatabase(const UUID& of, const std::optional<std::filesystem::path>& nextTo) {
    return nextTo ? ProfileDatabase::open(of, *nextTo) : ProfileDatabase::inMemory();
}

void Browser::load() {
    auto logSkipped = [this](const std::string& description) {
        logger_.error(category, description);  // already says what was skipped and why
    };
    AppDatabase::Loaded loaded = database_.load(logSkipped);
    std::vector<Profile> profiles;
    BrowserState state;
    if (loaded.state) {
        profiles = std::move(loaded.profiles);
        state = std::move(*loaded.state);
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
        bool reusing = stored != loaded.profiles.end() && !isPrivate_;
        Profile profile = reusing ? *stored : Profile{UUID::random(), name, !isPrivate_};
        Space space;
        space.id = UUID::random();
        space.name = name;
        space.profileID = profile.id;
        state.spaces.push_back(space);
        state.activeSpaceID = space.id;
        profiles = {profile};
        if (!reusing) database_.save(profile);
        database_.save(state, std::nullopt);
        savedState_ = state;
    }
    ensureFavoritesEntries(state);

    std::optional<std::filesystem::path> keptIn = clearProfilesFolder(profiles, loaded.allProfilesRead);
    if (!loaded.state && (appDatabaseWasEmpty_ || keptIn)) {
        startNotices_.push_back(savedStateUnreadableNotice(keptIn ? keptIn->string() : std::string()));
    } else if (keptIn) {
        startNotices_.push_back(unclaimedFilesNotice(keptIn->string()));
    }

    std::set<UUID> openTabIDs;
    for (const Tab& t : state.tabs()) openTabIDs.insert(t.id);

    for (const Profile& p : profiles) loadProfileData(p, openTabIDs, logSkipped);
    extensions_ = database_.loadExtensions(logSkipped);
    profiles_ = std::move(profiles);
    state_ = std::move(state);

    std::set<UUID> loadedIDs = state_.visibleTabIDs();
    for (const Tab& t : state_.favoritesStayingLoaded()) loadedIDs.insert(t.id);
    loadedTabIDs_ = std::move(loadedIDs);
    remindersCheckedAt_ = now_();
    loaded_ = true;
}

void Browser::setUnloadDelay(double seconds) {
    Publication publication(*this);
    assign(BrowserField::unloadDelay, unloadDelay_, seconds);
}

void Browser::setReminderDelay(double seconds) {
    Publication publication(*this);
    assign(BrowserField::reminderDelay, reminderDelay_, seconds);
}

void Browser::publish() {
    unsigned pending = pendingChanges_;
    pendingChanges_ = 0;
    for (int field = 0; field < browserFieldCount; ++field) {
        if (pending & (1u << field)) changed.emit(static_cast<BrowserField>(field));
    }
}

const ProfileDatabase& Browser::profileDatabase(const UUID& profileID) const {
    auto found = profileDatabases_.find(profileID);
    if (found == profileDatabases_.end()) throw Error("The Profile has no open database.");
    return found->second;
}

// The change funnel.

bool Browser::changeState(const std::function<void(BrowserState&)>& edit, Saving saving) {
    BrowserState edited = state_;
    edit(edited);
    ensureFavoritesEntries(edited);
    if (edited == state_) return true;

    replaceVisibleItemsThatLeft(edited);
    std::set<UUID> newVisible = edited.visibleTabIDs();
    std::set<UUID> oldVisible = state_.visibleTabIDs();
    std::vector<std::pair<UUID, TabEdit>> idleChanges;
    std::optional<Date> now;
    for (const UUID& id : oldVisible) {
        if (newVisible.count(id)) continue;
        if (!now) now = now_();
        idleChanges.emplace_back(id, [now = *now](Tab& t) { t.idleSince = now; });
    }
    for (const UUID& id : newVisible) idleChanges.emplace_back(id, [](Tab& t) { t.idleSince.reset(); });
    edited.updateTabs(idleChanges);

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
        for (const UUID& id : loadedTabIDs_)
            if (!before.contains(id) || after.contains(id)) loaded.insert(id);
    }

    state_ = std::move(edited);
    markChanged(BrowserField::state);
    setLoadedTabs(std::move(loaded));
    return saving == Saving::deferred || saveState();
}

bool Browser::saveState() {
    if (!loaded_ || savedState_ == state_) return true;
    try {
        for (const UUID& id : database_.save(state_, savedState_, spacesWithStrayRows_)) spacesWithStrayRows_.erase(id);
        savedState_ = state_;
        didSave();
        return true;
    } catch (const std::exception& error) {
        didFailToSave("Saving the Spaces and Favorites failed: ", error);
        return false;
    }
}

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

void Browser::setLoadedTabs(std::set<UUID> ids) {
    // A tab that goes away takes no title with it.
    for (const UUID& id : loadedTabIDs_)
        if (!ids.count(id)) writePendingTitle(id);
    assign(BrowserField::loadedTabIDs, loadedTabIDs_, std::move(ids));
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
        if (!before) continue;
        std::vector<SidebarItem> beforeItems = before->items();
        auto position = std::find_if(beforeItems.begin(), beforeItems.end(),
                                     [&](const SidebarItem& i) { return i.id() == *space.visibleItemID; });
        if (position == beforeItems.end()) continue;
        std::optional<UUID> replacement;
        for (auto next = position + 1; next != beforeItems.end() && !replacement; ++next) {
            if (holds(afterItems, next->id())) replacement = next->id();
        }
        for (auto previous = position; previous != beforeItems.begin() && !replacement;) {
            --previous;
            if (holds(afterItems, previous->id())) replacement = previous->id();
        }
        space.visibleItemID = replacement;
    }
}

}  // namespace korvalin
