#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/Clock.h"
#include "base/UUID.h"

namespace korvalin {

// Spaces out the writes that pages cause, so a page cannot decide how often
// the browser writes to disk: per key (a tab), a write may happen at once
// when the last one is at least an interval old; otherwise the key is
// pending until the interval has passed.
class WriteCoalescer {
public:
    explicit WriteCoalescer(Clock now, double interval = 1.0);

    // True when the key may be written now (counted as written); false when
    // it is left pending.
    bool admit(const UUID& key);
    // The pending keys whose interval has passed, now counted as written.
    std::vector<UUID> takeDue();
    // Every pending key, counted as written (a tab closing, the application quitting).
    std::vector<UUID> takeAll();
    // When the first pending key falls due; none while nothing is pending.
    std::optional<Date> nextDue() const;
    bool isPending(const UUID& key) const { return pending_.count(key) > 0; }

private:
    void written(const UUID& key, Date at);

    Clock now_;
    double interval_;
    std::map<UUID, Date> lastWrite_;
    std::set<UUID> pending_;
};

}  // namespace korvalin
