/*
 * Keeps the newest History title of a tab in memory until the tab may write again. A refused admit
 * leaves the tab pending in the coalescer and sets one GLib timer, which only calls the due
 * callback; writeDue is what writes the titles of the tabs that fell due and sets the timer for
 * the rest.
 */
#include "store/PageWrites.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "storage/ProfileDatabase.h"
#include "store/BrowserLog.h"

namespace korvalin {

using browserlog::category;

PageWrites::PageWrites(StoreFunnel& store, Clock now, Logger logger, std::function<void()> due)
    : store_(store), now_(std::move(now)), logger_(std::move(logger)), due_(std::move(due)) {}

PageWrites::~PageWrites() {
    cancelTimer();
}

bool PageWrites::admit(const UUID& tabID) {
    if (coalescer_.admit(tabID)) return true;
    schedule();
    return false;
}

void PageWrites::keepTitle(const UUID& tabID, const UUID& profileID, std::string title, URL url) {
    pendingTitles_.insert_or_assign(tabID, PendingTitle{profileID, std::move(title), std::move(url)});
}

void PageWrites::writeTitle(const UUID& tabID) {
    auto pending = pendingTitles_.find(tabID);
    if (pending == pendingTitles_.end()) return;
    PendingTitle title = std::move(pending->second);
    // The entry goes before the write, so a failed title is not retried and the loop in writeAll
    // ends. tabID may refer to the erased key itself (writeAll passes it), so it must not be read
    // from here on.
    pendingTitles_.erase(pending);
    // The Profile may have gone since; its History went with it.
    if (!store_.hasProfileDatabase(title.profileID)) return;
    try {
        store_.profileDatabase(title.profileID).setHistoryTitle(title.title, title.url);
    } catch (const std::exception& error) {
        logger_.error(category, std::string("Saving a page title in the History failed: ") + error.what());
    }
}

bool PageWrites::writeDue() {
    std::vector<UUID> due = coalescer_.takeDue();
    for (const UUID& id : due) writeTitle(id);
    schedule();
    return !due.empty();
}

void PageWrites::writeAll() {
    cancelTimer();
    coalescer_.takeAll();
    while (!pendingTitles_.empty()) writeTitle(pendingTitles_.begin()->first);
}

void PageWrites::schedule() {
    if (timer_) return;
    std::optional<Date> due = coalescer_.nextDue();
    if (!due) return;
    double wait = std::max(0.0, due->secondsSince(now_()));
    // Rounded up to whole milliseconds: 0.2504 s waits 251 ms, as 250 would fire before the tab is
    // due.
    timer_ = g_timeout_source_new(static_cast<guint>(std::ceil(wait * 1000)));
    g_source_set_callback(
        timer_,
        [](gpointer data) -> gboolean {
            auto* writes = static_cast<PageWrites*>(data);
            // Clears timer_ first, because schedule does nothing while it is set.
            writes->cancelTimer();
            writes->due_();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(timer_, g_main_context_get_thread_default());
}

void PageWrites::cancelTimer() {
    if (!timer_) return;
    g_source_destroy(timer_);
    // The context held its own reference; this releases the one from creating the source.
    g_source_unref(timer_);
    timer_ = nullptr;
}

}  // namespace korvalin
