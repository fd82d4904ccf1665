#include "storage/Connection.h"

#include <sqlite3.h>

#include <climits>
#include <span>

#include "storage/DatabaseError.h"

namespace korvalin {

namespace {

constexpr int busyTimeoutMilliseconds = 5000;
// Texts built with values in them would otherwise fill the cache without end.
constexpr std::size_t keptStatementLimit = 128;

sqlite3_stmt* prepareNext(sqlite3* connection, std::string_view& sql, std::string_view whole) {
    if (sql.size() > static_cast<std::size_t>(INT_MAX)) throw DatabaseError(SQLITE_TOOBIG, "string or blob too big");
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &statement, &tail);
    if (rc != SQLITE_OK) throw DatabaseError::last(connection, rc, std::string(whole));
    auto consumed = static_cast<std::size_t>(tail - sql.data());
    // Text without a statement (white space, comments) may be left unconsumed.
    sql.remove_prefix(statement || consumed > 0 ? consumed : sql.size());
    return statement;
}

// True when `sql` holds no further statement: only white space, comments and semicolons.
bool holdsNoStatement(std::string_view sql) {
    std::size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == ';') {
            ++i;
        } else if (sql.substr(i, 2) == "--") {
            i = sql.find('\n', i);
            if (i == std::string_view::npos) return true;
        } else if (sql.substr(i, 2) == "/*") {
            i = sql.find("*/", i + 2);
            if (i == std::string_view::npos) return true;
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

DatabaseError wrongArgumentCount(std::size_t used, std::size_t given, std::string_view sql) {
    return DatabaseError(
        SQLITE_RANGE,
        "wrong number of statement arguments: expected " + std::to_string(used) + ", got " + std::to_string(given),
        std::string(sql));
}

}  // namespace

Connection::Connection(const std::string& path) : path_(path) {
    std::string filename = path.empty() ? ":memory:" : path;
    // This SQLite reads file names that begin with "file:" as URIs; a path stays a path.
    if (filename.rfind("file:", 0) == 0) filename = "./" + filename;
    int rc = sqlite3_open_v2(filename.c_str(), &handle_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        DatabaseError error = DatabaseError::last(handle_, rc);
        sqlite3_close_v2(handle_);
        throw error;
    }
    // SQLite quietly opens a write-protected file read-only; every save would
    // then fail later, so the open fails now.
    if (sqlite3_db_readonly(handle_, "main") == 1) {
        sqlite3_close_v2(handle_);
        throw DatabaseError(SQLITE_READONLY, "the file is write-protected");
    }
    sqlite3_extended_result_codes(handle_, 1);
    sqlite3_busy_timeout(handle_, busyTimeoutMilliseconds);
    try {
        execute("PRAGMA foreign_keys = ON");
        // Opening reads nothing: reading the schema now makes a file that is not a
        // database fail here rather than at its first use.
        execute("SELECT count(*) FROM sqlite_schema");
    } catch (...) {
        statements_.clear();
        sqlite3_close_v2(handle_);
        throw;
    }
}

Connection::~Connection() {
    statements_.clear();  // finalized before the handle closes
    sqlite3_close_v2(handle_);
}

Statement* Connection::reusable(std::string_view sql) {
    if (auto found = statements_.find(sql); found != statements_.end()) {
        return found->second.isBusy() ? nullptr : &found->second;
    }
    std::string_view rest = sql;
    sqlite3_stmt* raw = prepareNext(handle_, rest, sql);
    Statement statement(handle_, raw);
    if (!raw || !holdsNoStatement(rest)) return nullptr;
    if (statements_.size() >= keptStatementLimit) {
        std::erase_if(statements_, [](const auto& entry) { return !entry.second.isBusy(); });
    }
    return &statements_.emplace(std::string(sql), std::move(statement)).first->second;
}

std::int64_t Connection::execute(std::string_view sql, const Values& arguments) {
    if (Statement* kept = reusable(sql)) return kept->execute(arguments);
    std::string_view rest = sql;
    std::span<const Value> unused(arguments);
    std::int64_t changed = 0;
    while (!rest.empty()) {
        sqlite3_stmt* raw = prepareNext(handle_, rest, sql);
        if (!raw) continue;  // only white space or a comment was left
        Statement statement(handle_, raw);
        auto count = static_cast<std::size_t>(statement.parameterCount());
        // Checked before the statement runs, so a wrong call changes nothing.
        bool last = holdsNoStatement(rest);
        if (count > unused.size() || (last && count != unused.size())) {
            throw wrongArgumentCount(arguments.size() - unused.size() + count, arguments.size(), sql);
        }
        changed = statement.execute(unused.first(count));
        unused = unused.subspan(count);
    }
    if (!unused.empty()) throw wrongArgumentCount(arguments.size() - unused.size(), arguments.size(), sql);
    return changed;
}

void Connection::query(std::string_view sql, const Values& arguments, const RowCallback& each) {
    if (Statement* kept = reusable(sql)) return kept->query(arguments, each);
    prepare(sql).query(arguments, each);
}

Statement Connection::prepare(std::string_view sql) {
    std::string_view rest = sql;
    sqlite3_stmt* raw = prepareNext(handle_, rest, sql);
    if (!raw) throw DatabaseError(SQLITE_MISUSE, "not an SQL statement", std::string(sql));
    Statement statement(handle_, raw);
    // A second statement would silently never run.
    while (!rest.empty()) {
        sqlite3_stmt* next = nullptr;
        bool another = false;
        try {
            next = prepareNext(handle_, rest, sql);
            another = next != nullptr;
        } catch (const DatabaseError&) {
            another = true;  // text that does not prepare is another statement too
        }
        sqlite3_finalize(next);
        if (another) {
            throw DatabaseError(SQLITE_MISUSE, "more than one SQL statement where one was expected", std::string(sql));
        }
    }
    return statement;
}

void Connection::transaction(TransactionKind kind, const std::function<void()>& work) {
    execute(kind == TransactionKind::immediate ? "BEGIN IMMEDIATE TRANSACTION" : "BEGIN DEFERRED TRANSACTION");
    try {
        work();
        execute("COMMIT TRANSACTION");
    } catch (...) {
        // Some failures end the transaction themselves; a failed COMMIT leaves it open.
        if (isInTransaction()) sqlite3_exec(handle_, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
        throw;
    }
}

bool Connection::isInTransaction() const {
    return sqlite3_get_autocommit(handle_) == 0;
}

std::int64_t Connection::changes() const {
    return sqlite3_changes64(handle_);
}

}  // namespace korvalin
