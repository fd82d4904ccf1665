/*
 * Turns typed words into an FTS5 prefix pattern and runs that pattern against the history tables.
 * The pattern step needs no Profile database: it splits the query and tries the result in
 * PatternWorkshop, a shared in-memory helper guarded by a mutex. The read step then takes the
 * finished pattern and the caller's connection, lets SQL do the ranking, and converts the rows to
 * entries. A caller gets the pattern first and skips the read when there is none.
 */
#include "storage/HistorySearch.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "storage/Connection.h"
#include "storage/DatabaseError.h"

namespace korvalin {

namespace {

// The score is the visit count times a weight for the age of the last visit. An entry with 8
// visits and the last one today scores 8 * 100 = 800 and comes before one with 10 visits last seen
// five days ago, at 10 * 70 = 700. Equal scores put the later visit first.
constexpr std::string_view searchStatement =
    "SELECT historyEntry.* FROM historyEntry\n"
    "JOIN historyEntryText ON historyEntryText.rowid = historyEntry.id\n"
    "WHERE historyEntryText MATCH ?\n"
    "ORDER BY visitCount * CASE\n"
    "  WHEN lastVisitedAt >= ? THEN 100\n"
    "  WHEN lastVisitedAt >= ? THEN 70\n"
    "  WHEN lastVisitedAt >= ? THEN 50\n"
    "  WHEN lastVisitedAt >= ? THEN 30\n"
    "  ELSE 10 END DESC, lastVisitedAt DESC\n"
    "LIMIT ?";

// A private in-memory database that lends FTS5's ascii tokenizer and an empty
// full-text table to try patterns on. Made once; one user at a time.
class PatternWorkshop {
public:
    static PatternWorkshop& shared() {
        // Built on the first call, which C++ guards against concurrent callers. If the constructor
        // throws, the next call tries again.
        static PatternWorkshop workshop;
        return workshop;
    }

    PatternWorkshop(const PatternWorkshop&) = delete;
    PatternWorkshop& operator=(const PatternWorkshop&) = delete;
    ~PatternWorkshop() {
        // The destructor body runs before the members are destroyed, so the tokenizer is freed
        // while its connection is still open.
        if (tokenizer_) api_.xDelete(tokenizer_);
    }

    std::vector<std::string> tokens(std::string_view text) {
        // FTS5 takes the length as an int, so a longer text must be refused before the cast below.
        if (text.size() > static_cast<std::size_t>(INT_MAX))
            throw DatabaseError(SQLITE_TOOBIG, "string or blob too big");
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        auto collect = [](void* context, int flags, const char* token, int size, int, int) -> int {
            // A colocated token is another form of the word before it, not a word of its own.
            if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
            static_cast<std::vector<std::string>*>(context)->emplace_back(token, static_cast<std::size_t>(size));
            return SQLITE_OK;
        };
        int rc = api_.xTokenize(tokenizer_, &found, FTS5_TOKENIZE_QUERY, text.data(), static_cast<int>(text.size()),
                                collect);
        if (rc != SQLITE_OK) throw DatabaseError(rc, sqlite3_errstr(rc));
        return found;
    }

    bool accepts(const std::string& pattern) {
        std::lock_guard lock(mutex_);
        try {
            // The table is empty, so running the query finds no rows and only shows whether FTS5
            // can parse the pattern.
            trial_.query(Values{pattern}, [](const Row&) {});
            return true;
        } catch (const DatabaseError&) {
            return false;
        }
    }

private:
    // connection_ is declared before trial_, because trial_ is prepared on it and must be
    // destroyed first.
    PatternWorkshop() : connection_(""), trial_(prepareTrial(connection_)) {
        fts5_api* fts5 = nullptr;
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(connection_.handle(), "SELECT fts5(?1)", -1, &statement, nullptr);
        if (rc == SQLITE_OK) {
            // FTS5 hands out its API by writing a pointer to the address bound here under this
            // type name. Without FTS5 the prepare fails and fts5 stays null.
            sqlite3_bind_pointer(statement, 1, static_cast<void*>(&fts5), "fts5_api_ptr", nullptr);
            sqlite3_step(statement);
        }
        sqlite3_finalize(statement);
        if (!fts5) throw DatabaseError(rc == SQLITE_OK ? SQLITE_ERROR : rc, "FTS5 is not available");

        void* context = nullptr;
        rc = fts5->xFindTokenizer(fts5, "ascii", &context, &api_);
        if (rc != SQLITE_OK) throw DatabaseError(rc, "FTS5's ascii tokenizer is not available");
        rc = api_.xCreate(context, nullptr, 0, &tokenizer_);
        if (rc != SQLITE_OK) throw DatabaseError(rc, "FTS5's ascii tokenizer could not be made");
    }

    static Statement prepareTrial(Connection& connection) {
        // Columns and tokenizer match those of historyEntryText, so a pattern is tried under the
        // same conditions as in the real search. Change both together.
        connection.execute(
            "CREATE VIRTUAL TABLE trial USING fts5(pageTitle, url, "
            "tokenize='''unicode61'' ''remove_diacritics'' ''2''')");
        return connection.prepare("SELECT rowid FROM trial WHERE trial MATCH ?");
    }

    std::mutex mutex_;
    Connection connection_;
    Statement trial_;
    fts5_tokenizer api_{};
    Fts5Tokenizer* tokenizer_ = nullptr;
};

std::string bound(Date now, double days) {
    // Gives the limit in the text form that visits are stored in: 4 days back is now minus 345600
    // seconds.
    return now.adding(-(days * 24 * 60 * 60)).databaseText();
}

}  // namespace

std::vector<std::string> HistorySearch::tokens(std::string_view query) {
    return PatternWorkshop::shared().tokens(query);
}

std::optional<std::string> HistorySearch::pattern(std::string_view query) {
    auto words = tokens(query);
    if (words.empty()) return std::nullopt;
    std::string pattern;
    for (const auto& word : words) {
        // Terms joined by a space must all match: "Blue SKY-high" becomes "blue* sky* high*". The
        // tokens are lower case, so a typed AND or NOT is searched as a word and not read as an
        // FTS5 operator.
        if (!pattern.empty()) pattern += ' ';
        pattern += word;
        pattern += '*';
    }
    // tokens has released the mutex by now. accepts locks it again, and a std::mutex cannot be
    // locked twice by one thread.
    if (!PatternWorkshop::shared().accepts(pattern)) return std::nullopt;
    return pattern;
}

std::vector<HistoryEntry> HistorySearch::read(Connection& connection, const std::string& pattern, int limit, Date now) {
    std::vector<HistoryEntry> entries;
    struct Columns {
        int url, pageTitle, visitCount, lastVisitedAt;
    };
    // Filled from the first row, so the names are looked up once per search and not once per row.
    std::optional<Columns> columns;
    // SQLite reads a negative LIMIT as no limit at all; no caller means that.
    Values arguments{pattern, bound(now, 4), bound(now, 14), bound(now, 31), bound(now, 90), std::max(limit, 0)};
    connection.query(searchStatement, arguments, [&](const Row& row) {
        if (!columns) {
            columns = Columns{row.columnIndex("url"), row.columnIndex("pageTitle"), row.columnIndex("visitCount"),
                              row.columnIndex("lastVisitedAt")};
        }
        auto url = row.get<std::optional<URL>>(columns->url);
        auto pageTitle = row.get<std::optional<std::string>>(columns->pageTitle);
        auto visitCount = row.get<std::optional<std::int64_t>>(columns->visitCount);
        auto lastVisitedText = row.get<std::optional<std::string>>(columns->lastVisitedAt);
        auto lastVisitedAt = lastVisitedText ? Date::fromDatabaseText(*lastVisitedText) : std::nullopt;
        // One damaged row must not hide every other result.
        if (!url || !pageTitle || !visitCount || !lastVisitedAt) return;
        entries.push_back(HistoryEntry{std::move(*url), std::move(*pageTitle), *visitCount, *lastVisitedAt});
    });
    return entries;
}

}  // namespace korvalin
