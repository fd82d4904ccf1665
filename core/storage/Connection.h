#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "storage/Statement.h"
#include "storage/Value.h"

struct sqlite3;

namespace korvalin {

// One open SQLite connection. It is reached only through a Database, which
// hands it to one piece of work at a time; it never leaves that work.
class Connection {
public:
    // Opens (and creates when missing) the database file at `path`; the folder must
    // exist. An empty path opens an unnamed in-memory database. Foreign keys are
    // enforced and a busy connection is waited for a few seconds. Throws
    // DatabaseError when the file cannot be opened or is not a database.
    explicit Connection(const std::string& path);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs every statement of `sql` in order. The arguments are consumed by the
    // statements' parameters in order and must all be used. Returns the number of
    // rows changed by the last statement.
    std::int64_t execute(std::string_view sql, const Values& arguments = {});
    template <class... Arguments>
    std::int64_t execute(std::string_view sql, const Arguments&... arguments) {
        return execute(sql, Values{Value(arguments)...});
    }

    // Runs one statement and calls `each` for every row in order.
    void query(std::string_view sql, const Values& arguments, const RowCallback& each);
    // The first column of the first row, absent when there is no row.
    template <class T>
    std::optional<T> queryValue(std::string_view sql, const Values& arguments = {}) {
        std::optional<T> result;
        query(sql, arguments, [&](const Row& row) {
            if (!result) result = row.get<T>(0);
        });
        return result;
    }

    // Prepares exactly one statement. execute and query keep the statements of
    // the texts they run, so a text run again is not compiled again.
    Statement prepare(std::string_view sql);

    // Runs `work` in a transaction (BEGIN IMMEDIATE, or DEFERRED for reads) and
    // commits; any exception rolls the whole transaction back and is rethrown.
    enum class TransactionKind { deferred, immediate };
    void transaction(TransactionKind kind, const std::function<void()>& work);
    bool isInTransaction() const;

    std::int64_t changes() const;
    const std::string& path() const { return path_; }
    // For the few SQLite interfaces this layer does not wrap (FTS5's tokenizers).
    sqlite3* handle() const { return handle_; }

private:
    // The kept statement for a text of exactly one statement that is not running
    // now; null for a text of several statements or one whose statement is busy
    // (run again from inside its own row callback).
    Statement* reusable(std::string_view sql);

    sqlite3* handle_ = nullptr;
    std::string path_;
    std::map<std::string, Statement, std::less<>> statements_;
};

}  // namespace korvalin
