/*
 * Carries what pages report (navigation, titles, favicons) into the tabs and the History. Tab
 * changes apply in memory at once, while saving is admitted per tab: a write that is refused is
 * deferred to a single timer. Titles for the History wait in a map, one per tab, until that tab's
 * write is let through or everything is flushed. Failures to write the History are logged and do
 * not undo the tab's change.
 */
#include <glib.h>
#include "base/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "store/Browser.h"
#include "store/BrowserLog.h"
#include "store/BrowserPublication.h"

namespace korvalin {

namespace {

using browserlog::category;

// The application fetches favicons itself, outside the engine, so a page may
// only name one on the web; anything else (local files, data, custom schemes)
// would let a page make the browser read what it chose.
bool isWebAddress(const URL& url) {
    std::optional<std::string_view> scheme = url.scheme();
    if (!scheme) return false;
    // Schemes compare without regard to case, so "HTTPS" is accepted as well.
    return equalsIgnoringASCIICase(*scheme, "http") || equalsIgnoringASCIICase(*scheme, "https");
}

}  // namespace

void Browser::tabDidNavigate(const UUID& id, const URL& to) {
    Publication publication(*this);
    // Checked before pageWriteSaving, so an unknown tab neither counts as a write nor starts the
    // timer.
    if (!tabInState(id)) return;
    updateTab(
        id,
        [&](Tab& tab) {
            // Another host has another favicon; the old one goes until loading finishes.
            if (tab.url.host() != to.host()) tab.faviconURL.reset();
            // Replaced only after the hosts were compared, because the comparison needs the old
            // URL.
            tab.url = to;
        },
        pageWriteSaving(id));
}

void Browser::tabDidCommitNavigation(const UUID& id, const URL& to) {
    std::optional<Profile> profile = profileOfTab(id);
    if (!profile) return;
    try {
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
    if (profile && !to.empty()) pendingTitles_.insert_or_assign(id, PendingTitle{profile->id, to, found->url});
    // Asked after the title is queued, so an admitted write picks up this very title. While writes
    // are held back each new title replaces the queued one: after "A", "B", "C" only "C" is
    // written.
    Saving saving = pageWriteSaving(id);
    if (saving == Saving::now) writePendingTitle(id);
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
                // The leading slash resolves from the root of the site, so a page at /news/today
                // gets /favicon.ico.
                tab.faviconURL = tab.url.resolving("/favicon.ico");
            }
        },
        pageWriteSaving(id));
}

Browser::Saving Browser::pageWriteSaving(const UUID& tabID) {
    if (pageWrites_.admit(tabID)) return Saving::now;
    schedulePageWrites();
    return Saving::deferred;
}

void Browser::writePendingTitle(const UUID& tabID) {
    auto pending = pendingTitles_.find(tabID);
    if (pending == pendingTitles_.end()) return;
    // Taken out and erased before writing, so a failed write is not repeated and a loop over the
    // map ends. The ID passed in may be the key of this entry, so it must not be used after the
    // erase.
    PendingTitle title = std::move(pending->second);
    pendingTitles_.erase(pending);
    // The Profile may have gone since; its History went with it.
    if (!profileDatabases_.count(title.profileID)) return;
    try {
        profileDatabase(title.profileID).setHistoryTitle(title.title, title.url);
    } catch (const std::exception& error) {
        logger_.error(category, std::string("Saving a page title in the History failed: ") + error.what());
    }
}

void Browser::flushDuePageWrites() {
    std::vector<UUID> due = pageWrites_.takeDue();
    for (const UUID& id : due) writePendingTitle(id);
    // One save covers the deferred changes of all due tabs.
    if (!due.empty()) saveState();
    // Tabs that are not due yet need a new timer, as the previous one has fired.
    schedulePageWrites();
}

void Browser::flushPageWrites() {
    cancelPageWriteTimer();
    // Clears what is still held back; the loop below then writes the titles, whether due or not,
    // and the state is saved once.
    pageWrites_.takeAll();
    while (!pendingTitles_.empty()) writePendingTitle(pendingTitles_.begin()->first);
    saveState();
}

void Browser::schedulePageWrites() {
    // One timer at a time is enough: when it fires, the next due date is looked up again.
    if (pageWriteTimer_) return;
    std::optional<Date> due = pageWrites_.nextDue();
    if (!due) return;
    double wait = std::max(0.0, due->secondsSince(now_()));
    // Rounded up so that the timer does not fire early: 0.2501 seconds become 251 milliseconds. A
    // due date in the past waits 0.
    pageWriteTimer_ = g_timeout_source_new(static_cast<guint>(std::ceil(wait * 1000)));
    g_source_set_callback(
        pageWriteTimer_,
        [](gpointer data) -> gboolean {
            auto* browser = static_cast<Browser*>(data);
            // Clears the pointer first; otherwise schedulePageWrites would take the old timer for
            // a running one and set no new one.
            browser->cancelPageWriteTimer();
            browser->flushDuePageWrites();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(pageWriteTimer_, g_main_context_get_thread_default());
}

void Browser::cancelPageWriteTimer() {
    if (!pageWriteTimer_) return;
    // Destroying detaches the source from its main context; the unref gives back the reference
    // held since its creation.
    g_source_destroy(pageWriteTimer_);
    g_source_unref(pageWriteTimer_);
    pageWriteTimer_ = nullptr;
}

std::optional<Tab> Browser::tabInState(const UUID& id) const {
    std::optional<Tab> found;
    state_.forEachTab([&](const Tab& tab) {
        if (!found && tab.id == id) found = tab;
    });
    return found;
}

std::optional<std::int64_t> Browser::unreadCount(const UUID& ofTab) const {
    // A tab that is not loaded has no count to show, even if its last title held one; a tab that
    // is no favorite has none either.
    if (!loadedTabIDs_.count(ofTab)) return std::nullopt;
    std::optional<Tab> favorite = state_.favorite(ofTab);
    return favorite ? favorite->unreadCount() : std::nullopt;
}

}  // namespace korvalin
