#include <glib.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "base/Error.h"
#include "model/SearchTerms.h"
#include "storage/MainContextPost.h"
#include "store/Browser.h"
#include "store/BrowserLog.h"

namespace korvalin {

namespace {

using browserlog::category;
constexpr std::size_t resultsPerList = 6;

}  // namespace

void Browser::search(const std::string& query, std::function<void(CommandBarResults)> completion) const {
    std::weak_ptr<const void> owner = lifetime_;
    SearchTerms terms(query);
    if (terms.empty()) {
        // Answered later like every other search, so callers see one order of events.
        std::shared_ptr<GMainContext> context(g_main_context_ref_thread_default(), g_main_context_unref);
        postToMainContext(
            context.get(),
            [owner, completion = std::move(completion)] {
                if (!owner.expired()) completion(CommandBarResults{});
            },
            "A Command Bar search");
        return;
    }

    // Everything but the History is taken now: later changes of the state do not
    // alter this search's answer.
    const Space& active = activeSpace();
    std::vector<Tab> candidates = favorites();
    std::vector<Tab> activeTabs = active.sidebarTabs();
    candidates.insert(candidates.end(), activeTabs.begin(), activeTabs.end());
    for (const Space& space : state_.spaces) {
        if (space.profileID != active.profileID || space.id == active.id) continue;
        std::vector<Tab> tabs = space.sidebarTabs();
        candidates.insert(candidates.end(), tabs.begin(), tabs.end());
    }

    CommandBarResults results;
    std::set<URL> openURLs;
    for (const Tab& tab : candidates) {
        openURLs.insert(tab.url);
        if (results.openTabs.size() < resultsPerList && terms.match(tab)) results.openTabs.push_back(tab);
    }
    for (const ArchivedItem& item : archive()) {
        if (results.archive.size() == resultsPerList) break;
        std::vector<Tab> tabs = item.item.tabs();
        if (std::any_of(tabs.begin(), tabs.end(), [&](const Tab& t) { return terms.match(t); }))
            results.archive.push_back(item);
    }

    // Open pages are dropped from the History afterwards, so ask for enough to
    // still fill the list when every open address is among the best entries.
    int limit = static_cast<int>(openURLs.size() + resultsPerList);
    const ProfileDatabase* history = nullptr;
    try {
        history = &profileDatabase(active.profileID);
    } catch (const std::exception& error) {
        // Typing must never fail: the other lists are answered without the History.
        logger_.error(category, std::string("Searching the History failed: ") + error.what());
        std::shared_ptr<GMainContext> context(g_main_context_ref_thread_default(), g_main_context_unref);
        postToMainContext(
            context.get(),
            [owner, results = std::move(results), completion = std::move(completion)]() mutable {
                if (!owner.expired()) completion(std::move(results));
            },
            "A Command Bar search");
        return;
    }
    history
        ->searchHistory(
            query, limit, now_(),
            [results = std::move(results), openURLs = std::move(openURLs), logger = logger_,
             completion = std::move(completion)](ReadResult<std::vector<HistoryEntry>> found) mutable {
                if (found.succeeded()) {
                    for (HistoryEntry& entry : found.get()) {
                        if (results.history.size() == resultsPerList) break;
                        if (!openURLs.count(entry.url)) results.history.push_back(std::move(entry));
                    }
                } else {
                    logger.error(category, "Searching the History failed: " + describe(found.error()));
                }
                completion(std::move(results));
            },
            owner);
}

}  // namespace korvalin
