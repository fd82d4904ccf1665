#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/Lifetime.h"
#include "base/Log.h"
#include "model/ArchivedItem.h"
#include "model/CommandBarResults.h"
#include "model/Space.h"
#include "model/Tab.h"
#include "store/StoreFunnel.h"

namespace korvalin {

// The store's Command Bar search: open tabs, History entries and archived
// items of the active Profile that match the query's words, at most six of each.
class CommandBarSearch {
public:
    // What a search looks through, read when it starts.
    struct Scope {
        const Space& activeSpace;
        // The favorites and the Archive of the active Space's Profile.
        const std::vector<Tab>& favorites;
        const std::vector<ArchivedItem>& archive;
        const std::vector<Space>& spaces;
    };

    CommandBarSearch(const StoreFunnel& store, Clock now, Logger logger);

    // Always answers later, on the calling thread's main context, and never
    // once this search (with the store owning it) is gone; a failed History
    // search only leaves the History list empty.
    void search(const std::string& query, const Scope& scope, std::function<void(CommandBarResults)> completion) const;

private:
    const StoreFunnel& store_;
    Clock now_;
    Logger logger_;
    // Held by the asynchronous answers, which are dropped once it is gone.
    Lifetime lifetime_;
};

}  // namespace korvalin
