#pragma once

#include <cstdint>
#include <string>

#include "base/Date.h"
#include "base/URL.h"

namespace korvalin {

// One row of a Profile's History; the URL is its identity.
struct HistoryEntry {
    URL url;
    std::string pageTitle{};  // empty until a title is recorded
    std::int64_t visitCount = 1;
    Date lastVisitedAt{};

    const URL& id() const { return url; }

    // What the Command Bar shows: the page title when there is one, else the host
    // without a leading "www.", else the whole address.
    std::string title() const;

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

}  // namespace korvalin
