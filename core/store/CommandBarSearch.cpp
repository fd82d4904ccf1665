/*
 * Matches a query against open tabs and archived items at once, then has the Profile's database
 * search the History and combines all three into one answer. The first two lists are filled on the
 * calling thread before the method returns and travel inside the callback until the History
 * arrives. An empty query or a History that cannot be opened skips the database and posts its
 * answer to the main context instead.
 */
#include "store/CommandBarSearch.h"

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
#include "storage/ProfileDatabase.h"
#include "store/BrowserLog.h"

namespace korvalin {

namespace {

using browserlog::category;
constexpr std::size_t resultsPerList = 6;

}  // namespace

CommandBarSearch::CommandBarSearch(const StoreFunnel& store, Clock now, Logger logger)
    : store_(store), now_(std::move(now)), logger_(std::move(logger)) {}

void CommandBarSearch::search(const std::string& query, const Scope& scope,
                              std::function<void(CommandBarResults)> completion) const {
    Lifetime::Observer owner = lifetime_.observer();
    SearchTerms terms(query);
    if (terms.empty()) {
        // Answered later like every other search, so callers see one order of events.
        std::shared_ptr<GMainContext> context(g_main_context_ref_thread_default(), g_main_context_unref);
        postToMainContext(
            context.get(),
            [owner, completion = std::move(completion)] {
                if (owner.isAlive()) completion(CommandBarResults{});
            },
            "A Command Bar search");
        return;
    }

    // Everything but the History is taken now: later changes of the state do not
    // alter this search's answer.
    const Space& active = scope.activeSpace;
    // The order decides who gets the limited places: favorites, then the active Space, then the
    // others. With 4 matching favorites and 5 matching tabs in the active Space, the list holds
    // the 4 and the first 2 of the 5.
    std::vector<Tab> candidates = scope.favorites;
    std::vector<Tab> activeTabs = active.sidebarTabs();
    candidates.insert(candidates.end(), activeTabs.begin(), activeTabs.end());
    for (const Space& space : scope.spaces) {
        // Spaces of other Profiles stay out of the results, and the active Space was already added
        // above.
        if (space.profileID != active.profileID || space.id == active.id) continue;
        std::vector<Tab> tabs = space.sidebarTabs();
        candidates.insert(candidates.end(), tabs.begin(), tabs.end());
    }

    CommandBarResults results;
    std::set<URL> openURLs;
    for (const Tab& tab : candidates) {
        // Every candidate's address is recorded, matching or not, which is why this loop goes on
        // after the list is full.
        openURLs.insert(tab.url);
        if (results.openTabs.size() < resultsPerList && terms.match(tab)) results.openTabs.push_back(tab);
    }
    for (const ArchivedItem& item : scope.archive) {
        if (results.archive.size() == resultsPerList) break;
        std::vector<Tab> tabs = item.item.tabs();
        // An archived split is found as a whole as soon as one of its tabs matches.
        if (std::any_of(tabs.begin(), tabs.end(), [&](const Tab& t) { return terms.match(t); }))
            results.archive.push_back(item);
    }

    // Open pages are dropped from the History afterwards, so ask for enough to
    // still fill the list when every open address is among the best entries.
    int limit = static_cast<int>(openURLs.size() + resultsPerList);
    const ProfileDatabase* history = nullptr;
    try {
        history = &store_.profileDatabase(active.profileID);
    } catch (const std::exception& error) {
        // Typing must never fail: the other lists are answered without the History.
        logger_.error(category, std::string("Searching the History failed: ") + error.what());
        std::shared_ptr<GMainContext> context(g_main_context_ref_thread_default(), g_main_context_unref);
        postToMainContext(
            context.get(),
            [owner, results = std::move(results), completion = std::move(completion)]() mutable {
                if (owner.isAlive()) completion(std::move(results));
            },
            "A Command Bar search");
        return;
    }
    // The callback holds its own values and no pointer to this search. The owner is passed along
    // to the database call in place of the isAlive checks made in the posted answers.
    history
        ->searchHistory(
            query, limit, now_(),
            [results = std::move(results), openURLs = std::move(openURLs), logger = logger_,
             completion = std::move(completion)](ReadResult<std::vector<HistoryEntry>> found) mutable {
                if (found.succeeded()) {
                    for (HistoryEntry& entry : found.get()) {
                        if (results.history.size() == resultsPerList) break;
                        // Entries that are already open are skipped without using up a place in
                        // the list.
                        if (!openURLs.count(entry.url)) results.history.push_back(std::move(entry));
                    }
                } else {
                    logger.error(category, "Searching the History failed: " + describe(found.error()));
                }
                // Reached after a failure as well, so the caller still gets the open tabs and
                // archived items.
                completion(std::move(results));
            },
            owner);
}

}  // namespace korvalin
