/*
 * Decides which hidden tabs have been idle long enough, then unloads them or archives the unpinned
 * items that hold them. Both paths share one idle test, which reads the time stamped on a tab, the
 * visible tabs and the set of tabs playing media. Media events maintain that set and restart the
 * clock when a hidden tab falls silent. Loading progress is kept per loaded tab beside it.
 */
#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <stdexcept>

#include "store/Browser.h"
#include "store/BrowserLog.h"
#include "store/BrowserPublication.h"

namespace korvalin {

namespace {
using browserlog::category;
}

// A tab counts as idle when it is neither visible nor playing and its stamp is at or before now
// minus the delay. With now at 1000 and a delay of 600 the threshold is 400: a stamp of 400
// passes, 401 does not. A tab without a stamp is not idle.
std::vector<Tab> Browser::idleTabs(const std::vector<Tab>& in, double delay) const {
    const Date threshold = now_().adding(-delay);
    const std::set<UUID> visible = state_.visibleTabIDs();
    std::vector<Tab> idle;
    for (const Tab& tab : in) {
        if (visible.count(tab.id) || tabsPlayingMedia_.count(tab.id)) continue;
        if (tab.idleSince && *tab.idleSince <= threshold) idle.push_back(tab);
    }
    return idle;
}

void Browser::unloadHiddenTabs() {
    unloadTabsIdleFor(unloadDelay_);
}

std::size_t Browser::reclaimHiddenTabs() {
    // A delay of 0 puts the threshold at now, so the configured unload delay is ignored, while
    // visible and playing tabs are still spared.
    std::size_t unloaded = unloadTabsIdleFor(0);
    logger_.info(category, "Memory runs low; hidden tabs unloaded: " + std::to_string(unloaded));
    return unloaded;
}

std::size_t Browser::unloadTabsIdleFor(double delay) {
    Publication publication(*this);
    // Only loaded tabs can be unloaded, so the others need not be looked at.
    std::vector<Tab> candidates;
    state_.forEachTab([&](const Tab& tab) {
        // Tabs that have shown an unread count stay loaded so that they can show new ones.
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
            if (std::any_of(tabs.begin(), tabs.end(), [](const Tab& t) { return t.reminder.has_value(); })) continue;
            // An item goes as a whole: a split with one idle tab out of two gives 1 against 2 and
            // stays open.
            if (idleTabs(tabs, space.archivePeriod).size() != tabs.size()) continue;
            byProfile[space.profileID].push_back(archivedCopy(item, space.id));
        }
    }
    std::set<UUID> archived;
    for (auto& [profileID, items] : byProfile) {
        std::vector<std::exception_ptr> failures;
        try {
            failures = profileDatabase(profileID).saveEach(items);
        } catch (...) {
            // When the whole call fails, every item of this Profile gets the same error, so the
            // loop below needs no separate path.
            failures.assign(items.size(), std::current_exception());
        }
        std::vector<std::size_t> failed;
        for (std::size_t index = 0; index < items.size(); ++index) {
            if (failures[index]) {
                failed.push_back(index);
            } else {
                // The ID is read before the item is moved away. Failed items are not moved, so
                // their IDs can still be logged below.
                archived.insert(items[index].id());
                addToArchive(profileID, std::move(items[index]));
            }
        }
        // Success is reported before the failures, so a mixed result, say one failure among three
        // items, ends with the failure.
        if (failed.size() < items.size()) didSave();
        for (std::size_t index : failed) {
            try {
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
    // Items leave the Sidebar only after they were stored in the Archive, and those that failed
    // are not in the set and stay open.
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
    if (!loadedTabIDs_.count(id)) return;
    if (isPlaying) {
        tabsPlayingMedia_.insert(id);
        return;
    }
    // Nothing erased means the tab was not known to be playing, so a repeated stop does not
    // restart its idle time.
    if (tabsPlayingMedia_.erase(id) == 0) return;
    if (state_.visibleTabIDs().count(id)) return;
    // A hidden tab that stops playing waits a whole delay from now.
    const Date now = now_();
    updateTab(id, [now](Tab& tab) { tab.idleSince = now; });
}

void Browser::tabLoadingDidChange(const UUID& id, std::optional<double> progress) {
    Publication publication(*this);
    if (!loadedTabIDs_.count(id)) return;
    if (progress) {
        loadingProgress_[id] = *progress;
    } else {
        // No progress value means that loading has ended, so a missing entry reads as "not
        // loading".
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

}  // namespace korvalin
