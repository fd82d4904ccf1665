#pragma once

#include <sigc++/signal.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "base/Error.h"
#include "base/Log.h"
#include "base/URL.h"
#include "base/UUID.h"
#include "model/Extension.h"
#include "extensions/ExtensionInstallation.h"
#include "model/ArchivedItem.h"
#include "model/BrowserState.h"
#include "model/CommandBarResults.h"
#include "model/PermissionDecision.h"
#include "model/Profile.h"
#include "model/Reminder.h"
#include "model/ReminderGroup.h"
#include "model/SitePermission.h"
#include "storage/RowProblemHandler.h"
#include "store/BrowserField.h"
#include "store/CommandBarSearch.h"
#include "store/ExtensionRegistry.h"
#include "store/PageWrites.h"
#include "store/ProfileArchives.h"
#include "store/SiteSettings.h"
#include "store/StoreFunnel.h"

namespace korvalin {

class AppDatabase;
class ProfileDatabase;
struct StoreDatabases;

// The browser state store of one window family (the main window, or one
// Private Window): owns the whole browsing state, carries out every operation
// on it and writes each change to the databases at once. Main thread only.
// Its extension registry, site settings and Command Bar search are parts it
// owns and forwards to; they reach its change funnel through StoreFunnel.
class Browser final : private StoreFunnel {
public:
    using SiteZooms = SiteSettings::SiteZooms;
    using SiteDecisions = SiteSettings::SiteDecisions;

    // The main store, over the application database file (its folder is made
    // when missing). Throws the first error of opening or loading.
    static std::unique_ptr<Browser> open(const std::filesystem::path& databaseAt, Clock now = systemClock(),
                                         Logger logger = Logger());
    // A Private Window's store, over databases that live in memory only.
    static std::unique_ptr<Browser> forPrivateWindow(Clock now = systemClock(), Logger logger = Logger());

    // Writes what pages changed and is not written yet.
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Emitted after a public operation has finished, once per observed field
    // whose value really changed (in-place edits of maps and lists always count).
    sigc::signal<void(BrowserField)> changed;

    // Observed fields.
    const std::vector<Profile>& profiles() const { return profiles_; }
    const BrowserState& state() const { return state_; }
    const std::set<UUID>& loadedTabIDs() const { return loadedTabIDs_; }
    const std::map<UUID, std::vector<ArchivedItem>>& archives() const { return archives_.all(); }
    const std::map<UUID, SiteZooms>& pageZooms() const { return siteSettings_.pageZooms(); }
    const std::map<UUID, SiteDecisions>& sitePermissions() const { return siteSettings_.sitePermissions(); }
    const std::map<UUID, std::vector<Extension>>& extensions() const { return extensionRegistry_.all(); }
    const std::map<UUID, double>& loadingProgress() const { return loadingProgress_; }
    double unloadDelay() const { return unloadDelay_; }
    void setUnloadDelay(double seconds);
    double reminderDelay() const { return reminderDelay_; }
    void setReminderDelay(double seconds);
    Date remindersCheckedAt() const { return remindersCheckedAt_; }
    bool isPrivate() const { return isPrivate_; }
    // Why the last write to a database failed; absent once a write succeeds again.
    const std::optional<std::string>& saveFailure() const { return saveFailure_; }
    // What the start-up could not read and had to begin afresh, in words for the
    // user; each notice is handed out once.
    std::vector<std::string> takeStartNotices() { return std::exchange(startNotices_, {}); }

    // Queries on the active space and its Profile.
    const std::vector<Space>& spaces() const { return state_.spaces; }
    const Space& activeSpace() const;
    const std::vector<ArchivedItem>& archive() const;
    const std::vector<Tab>& favorites() const;
    bool isFavorite(const UUID& tabID) const;
    std::optional<SidebarItem> visibleItem() const;
    std::optional<Tab> focusedTab() const;
    std::optional<Tab> tab(const UUID& id) const;
    std::vector<Space> spaces(const UUID& usingProfile) const;

    // Opening, showing and closing.
    UUID openTab(const URL& url);
    std::optional<UUID> openLink(const URL& url, const UUID& from, bool inBackground, bool withReminder);
    void showTab(const UUID& id);
    void closeTab(const UUID& id);
    void closeSplit(const UUID& id);
    void discardTab(const UUID& id);

    // Spaces and Profiles.
    UUID createSpace(const std::string& name, const std::optional<std::string>& emoji, SpaceColor color,
                     const std::optional<UUID>& profileID);
    void editSpace(const UUID& id, const std::string& name, const std::optional<std::string>& emoji, SpaceColor color);
    void switchToSpace(const UUID& id);
    void switchSpace(int by);
    void deleteSpace(const UUID& id);
    std::optional<UUID> createProfile(const std::string& name);
    bool deleteProfile(const UUID& id);
    bool canDeleteProfile(const UUID& id) const;
    void assignProfile(const UUID& profileID, const UUID& to);
    std::optional<Profile> profile(const UUID& id) const;
    std::optional<Profile> profileOfTab(const UUID& tabID) const;

    // The Archive of the active Profile.
    void restoreLastArchivedItem();
    void restoreArchivedItem(const UUID& id);
    void deleteArchivedItem(const UUID& id);
    void clearArchive();

    // ---- Site decisions of a named site (web content's permission broker) ----
    // A page's request is decided for the site of the page that asked, which
    // can differ from the tab's address while a navigation is pending.
    // Block when the site is empty, or in a Private Window when notifications
    // are asked; else block when any is stored as block, none when any is
    // undecided, allow when all are allowed (an empty set gives allow).
    std::optional<PermissionDecision> permissionDecisionForSite(const std::set<SitePermission>& permissions,
                                                                const std::string& site, const UUID& profileID) const;
    // Stores (none removes) the decision of each permission for that site and
    // Profile, in memory at once, then in the Profile's database (a failed
    // write is logged and the memory kept). Nothing for an empty site or an
    // unknown Profile.
    void setSitePermissionsForSite(std::optional<PermissionDecision> decision,
                                   const std::set<SitePermission>& permissions, const std::string& site,
                                   const UUID& profileID);
    // ---- end of the site decisions of a named site ----

    // The extension registry: each Profile's installed extensions and the
    // user's permission decisions. Every change is written before memory is
    // touched, so observers never see an extension that is not stored.
    std::vector<Extension> extensions(const UUID& of) const;
    std::optional<Extension> extension(const UUID& id) const;
    ExtensionInstallation installation(const std::string& named, const UUID& in,
                                       const std::set<Extension::Permission>& requesting,
                                       const std::optional<std::string>& fromChromeWebStore) const;
    // Installs a new extension or updates the one it matches; absent when
    // refused (Private Window, unknown Profile) or when the write failed.
    std::optional<UUID> installExtension(const std::string& named, const UUID& in,
                                         const std::set<Extension::Permission>& allowing,
                                         const std::optional<std::string>& fromChromeWebStore);
    void pinExtension(const UUID& id);
    void unpinExtension(const UUID& id);
    // The requested permissions that need the user's consent; the harmless
    // undecided ones are allowed on the way.
    std::set<Extension::Permission> permissionsToAsk(const std::set<Extension::Permission>& requested, const UUID& of);
    void allowPermissions(const std::set<Extension::Permission>& permissions, const UUID& of);
    void refusePermissions(const std::set<Extension::Permission>& permissions, const UUID& of);
    void uninstallExtension(const UUID& id);

    // Pinning, moving and favorites: rearranging the active Sidebar. Requests
    // that do not apply change nothing; a Private Window refuses pinning and
    // adding favorites.
    void pinTab(const UUID& id);
    void unpinTab(const UUID& id);
    void togglePinned(const UUID& id);
    bool isPinned(const UUID& id) const;
    // A favorite, a whole item or a tab out of its split into a section of the
    // active space, directly before `before` (at the end when absent or not there).
    void moveItem(const UUID& id, SidebarSection to, const std::optional<UUID>& before);
    // A whole item of the active space into another space.
    void moveItemToSpace(const UUID& id, const UUID& toSpace);
    void resetTabToHome(const UUID& id);
    void addToFavorites(const UUID& id);
    void moveToFavorites(const UUID& id, const std::optional<UUID>& before);
    void removeFromFavorites(const UUID& id);

    // Splits in the active space. Each that makes or changes a split shows it
    // and answers its ID (openTabInSplit: the new tab's), absent when refused.
    std::optional<UUID> createSplit(const std::vector<UUID>& tabIDs);
    // Puts a tab beside a pane of the visible item.
    std::optional<UUID> splitTab(const UUID& id, SplitEdge at, const UUID& of);
    bool canSplitTab(const UUID& id, const UUID& beside) const;
    // Joins a tab to the item holding the tab whose row it was dropped on.
    std::optional<UUID> splitTab(const UUID& id, const UUID& with);
    std::optional<UUID> openTabInSplit(const URL& url, SplitEdge at, const UUID& of);
    bool focusPane(SplitEdge toward);
    void resizeDivision(const std::vector<int>& at, const UUID& of, const std::vector<double>& to);
    void unsplit(const UUID& id);

    // Idle unloading, automatic archiving and reminders. A tab is idle once it
    // has been hidden (by its idleSince) for a delay and plays no media.
    void unloadHiddenTabs();
    // When memory runs low: unloads the hidden tabs by the same rule without
    // waiting for the delay, logs and answers how many.
    std::size_t reclaimHiddenTabs();
    void archiveIdleItems();
    // Refuses a period that is not a finite number of seconds above zero.
    void setArchivePeriod(double seconds);
    void tabMediaDidChange(const UUID& tabID, bool isPlaying);
    void tabLoadingDidChange(const UUID& tabID, std::optional<double> progress);
    std::optional<double> focusedTabLoadingProgress() const;
    std::vector<Tab> favoritesStayingLoaded() const { return state_.favoritesStayingLoaded(); }
    // A reminder falls due only at a check: when its time is at or before the last one.
    void setReminder(const UUID& tabID);
    void removeReminder(const UUID& tabID);
    void toggleReminder(const UUID& tabID);
    std::optional<Reminder> reminder(const UUID& ofTab) const;
    void clearReminders();
    std::vector<ReminderGroup> reminders() const;
    int dueReminderCount() const;
    std::optional<Date> nextReminderDue() const;
    void checkReminders();

private:
    // The idle ones among the tabs, in their order, for one reading of the clock.
    std::vector<Tab> idleTabs(const std::vector<Tab>& in, double delay) const;
    // Unloads the loaded tabs idle for the delay (media and favorites that
    // showed an unread count stay); answers how many.
    std::size_t unloadTabsIdleFor(double delay);

    enum class Closing { unload, archiveAndRemove, discard };

    Browser(std::unique_ptr<StoreDatabases> databases, std::optional<std::filesystem::path> at, Clock now,
            Logger logger);
    static ProfileDatabase openProfileDatabase(const UUID& of, const std::optional<std::filesystem::path>& nextTo);
    void load();

    // Start-up over damaged data: every loaded state must save, and nothing the
    // user owns goes because of the damage.
    // Spaces whose Profile did not load use the default one (made when none
    // loaded). True when there was such a Space.
    bool giveUnknownProfilesSpacesTheDefault(std::vector<Profile>& profiles, BrowserState& state);
    // Removes the files of deleted Profiles only when every Profile is known;
    // otherwise sets them aside, and answers the folder they went to.
    std::optional<std::filesystem::path> clearProfilesFolder(const std::vector<Profile>& profiles,
                                                             bool allProfilesRead);
    // Opens and reads a Profile's database; one that is damaged is moved aside
    // and made anew, with a notice. One that cannot be written fails the start.
    void loadProfileData(const Profile& profile, const std::set<UUID>& openTabIDs, const RowProblemHandler& logSkipped);

    // The change funnel as the store's parts see it.
    void beginOperation() override { ++publicationDepth_; }
    void endOperation() override;
    void markChanged(BrowserField field) override { pendingChanges_ |= 1u << static_cast<unsigned>(field); }
    void didSave() override;
    void didFailToSave(const std::string& what, const std::exception& error) override;
    AppDatabase& appDatabase() override;
    const ProfileDatabase& profileDatabase(const UUID& profileID) const override;
    bool hasProfileDatabase(const UUID& profileID) const override;

    // The change funnel. Each returns whether the change was effective and its
    // write succeeded (an ineffective change counts as written). A deferred
    // change is published at once and written with the next save.
    enum class Saving { now, deferred };
    bool changeState(const std::function<void(BrowserState&)>& edit, Saving saving = Saving::now);
    bool changeSidebar(const std::function<void(Sidebar&)>& edit);
    bool changeActiveSpace(const std::function<void(Space&)>& edit);
    bool updateTab(const UUID& id, const TabEdit& edit, Saving saving = Saving::now);
    // Writes the state where it differs from what the database holds.
    bool saveState();
    void setLoadedTabs(std::set<UUID> ids);
    // setLoadedTabs without these tabs.
    void unloadTabs(const std::vector<Tab>& tabs);
    void replaceVisibleItemsThatLeft(BrowserState& changed) const;

    std::optional<UUID> spaceOf(const UUID& id) const;
    void closeItem(const SidebarItem& item, Closing closing, const UUID& in);
    // Into the Archive of the Profile of Space `from`; false when refused or not written.
    bool moveToArchive(const SidebarItem& item, const UUID& from);

    // Splits: whether a tab can go beside that pane of the visible item, and
    // putting it there, joining `joining` (the visible or target item).
    bool canShowInSplit(const UUID& beside) const;
    UUID showInSplit(Tab tab, SplitEdge at, const UUID& of, const SidebarItem& joining);

    // Observation: public operations open a Publication; when the outermost one
    // ends, the fields marked as changed are announced.
    void publish();
    template <class T>
    void assign(BrowserField field, T& member, T value) {
        if (member == value) return;
        member = std::move(value);
        markChanged(field);
    }

    std::vector<Profile> profiles_;
    BrowserState state_;
    // What the application database holds as far as saves succeeded; the next
    // save writes the difference from it, so a failed save is repaired later.
    std::optional<BrowserState> savedState_;
    // Spaces with stored rows that savedState_ does not show; their next save
    // writes all their rows anew.
    std::set<UUID> spacesWithStrayRows_;
    std::set<UUID> loadedTabIDs_;
    std::map<UUID, double> loadingProgress_;
    double unloadDelay_ = 1800;
    double reminderDelay_ = 900;
    Date remindersCheckedAt_;
    bool isPrivate_;
    bool appDatabaseExisted_ = false;
    bool appDatabaseWasEmpty_ = false;
    // Set once construction has read everything; until then nothing is saved.
    bool loaded_ = false;
    std::optional<std::string> saveFailure_;
    std::vector<std::string> startNotices_;
    std::unique_ptr<StoreDatabases> databases_;
    std::optional<std::filesystem::path> databasePath_;
    Clock now_;
    std::set<UUID> tabsPlayingMedia_;
    Logger logger_;
    ProfileArchives archives_;
    ExtensionRegistry extensionRegistry_;
    SiteSettings siteSettings_;
    CommandBarSearch commandBarSearch_;
    PageWrites pageWrites_;

    unsigned pendingChanges_ = 0;
    int publicationDepth_ = 0;

    // ---- Command Bar search, page zoom, site permissions and page events ----
public:
    // Open tabs, History entries and archived items of the active Profile that
    // match the query's words, at most six of each. Always answers later, on the
    // calling thread's main context, and never once the store is gone; a failed
    // History search only leaves the History list empty.
    void search(const std::string& query, std::function<void(CommandBarResults)> completion) const;

    // A site is the host of a tab's address as written; no tab, Profile or host: none.
    std::optional<std::string> site(const UUID& ofTab) const;
    double pageZoom(const UUID& ofTab) const;
    void zoomIn(const UUID& id);
    void zoomOut(const UUID& id);
    void resetZoom(const UUID& id);
    std::map<SitePermission, PermissionDecision> sitePermissions(const UUID& ofTab) const;
    // One decision for the whole set: block when any is blocked (or the tab has
    // no site), none while any is undecided, else allow.
    std::optional<PermissionDecision> permissionDecision(const std::set<SitePermission>& permissions,
                                                         const UUID& ofTab) const;
    // No decision removes the stored ones.
    void setSitePermissions(std::optional<PermissionDecision> decision, const std::set<SitePermission>& permissions,
                            const UUID& ofTab);
    void resetSitePermissions(const UUID& ofTab);
    std::map<std::string, PermissionDecision> sitePermissionDecisions(SitePermission permission, const UUID& in) const;

    // What a tab's page reports.
    void tabDidNavigate(const UUID& id, const URL& to);
    void tabDidCommitNavigation(const UUID& id, const URL& to);
    void tabTitleDidChange(const UUID& id, const std::string& to);
    void tabDidFinishLoading(const UUID& id, const std::optional<URL>& declaredFaviconURL);
    // The unread count in the title of a loaded favorite; none for any other tab.
    std::optional<std::int64_t> unreadCount(const UUID& ofTab) const;
    // What pages change (titles, addresses, favicon addresses, unread flags)
    // is shown at once but written at most once a second per tab, always the
    // latest. The store's own timer calls this with the tabs whose second has
    // passed; a tab's title is also written when the tab is unloaded or closed.
    void flushDuePageWrites();
    // Writes everything pages changed that is not written yet (quitting).
    void flushPageWrites();

private:
    std::optional<ProfileAndSite> profileAndSite(const UUID& ofTab) const;
    // The first tab with that ID in any Profile's favorites or any Space.
    std::optional<Tab> tabInState(const UUID& id) const;
    // Now for a tab whose last page-driven write is a second old, else later.
    Saving pageWriteSaving(const UUID& tabID);
};

}  // namespace korvalin
