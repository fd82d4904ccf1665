#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Date.h"
#include "model/HistoryEntry.h"

namespace korvalin {

class Connection;

// The History search of a Profile database: typed words become an FTS5 prefix
// query, and the matching entries are ranked by visits weighted by recency.
class HistorySearch {
public:
    // The words of a query as FTS5's ascii tokenizer splits them in query mode:
    // runs of ASCII letters and digits and of non-ASCII characters, ASCII folded
    // to lower case, colocated tokens dropped.
    static std::vector<std::string> tokens(std::string_view query);

    // Every token as a required prefix term ("blue* sky*"). Absent when no token
    // remains or when FTS5 would reject the pattern.
    static std::optional<std::string> pattern(std::string_view query);

    // The ranked read on a Profile database's connection: at most `limit` entries
    // matching `pattern`, best first. Rows whose address or time does not read
    // are left out.
    static std::vector<HistoryEntry> read(Connection& connection, const std::string& pattern, int limit, Date now);
};

}  // namespace korvalin
