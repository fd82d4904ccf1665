/*
 * Binds arguments to a prepared SQLite statement, runs it and reads its result columns as C++
 * values. Both ways of running it bind first, which also resets the statement, then step until
 * SQLite reports the end, and reset again on the way out even when something throws. A Row is only
 * a view of the row the statement stands on, so values must be taken out before the next step.
 * Optional reads answer empty for NULL; the plain reads are built on them and throw DecodingError
 * instead.
 */
#include "storage/Statement.h"

#include <sqlite3.h>

#include <limits>
#include <utility>

#include "base/Error.h"
#include "storage/DatabaseError.h"

namespace korvalin {

namespace {

// Folds only A to Z, so "ID" equals "id" while bytes outside ASCII must match exactly.
bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string columnText(sqlite3_stmt* statement, int column) {
    // Text first, then its size: that is the order SQLite asks for.
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
    // The explicit size keeps text with embedded NUL bytes whole.
    return text ? std::string(text, size) : std::string();
}

Blob columnBlob(sqlite3_stmt* statement, int column) {
    auto data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
    auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
    // SQLite answers a null pointer for a zero-length blob too, which becomes an empty Blob here.
    return data ? Blob(data, data + size) : Blob();
}

// Only a BLOB counts: a UUID stored as text answers empty. The type is asked first because a later
// conversion could change what SQLite reports.
std::optional<UUID> columnUUID(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) != SQLITE_BLOB) return std::nullopt;
    const void* data = sqlite3_column_blob(statement, column);
    return UUID::fromBytes(data, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

}  // namespace

// MARK: Row

int Row::columnCount() const {
    return sqlite3_column_count(statement_);
}

std::string Row::columnName(int column) const {
    const char* name = sqlite3_column_name(statement_, column);
    return name ? name : "";
}

// Scans from the left on every call, so the first of several equally named columns wins, as in a
// join. An unknown name throws; there is no -1 to check for.
int Row::columnIndex(std::string_view name) const {
    int count = columnCount();
    for (int column = 0; column < count; ++column) {
        const char* columnName = sqlite3_column_name(statement_, column);
        if (columnName && equalIgnoringASCIICase(columnName, name)) return column;
    }
    throw DatabaseError(SQLITE_RANGE, "no such column: " + std::string(name), sqlite3_sql(statement_));
}

bool Row::isNull(int column) const {
    // SQLite leaves an out-of-range column undefined instead of reporting it. Every typed read
    // passes through isNull before touching the column, so this one check covers them.
    if (column < 0 || column >= columnCount()) {
        throw DatabaseError(SQLITE_RANGE, "column index out of range", sqlite3_sql(statement_));
    }
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

template <>
std::optional<std::int64_t> Row::get<std::optional<std::int64_t>>(int column) const {
    if (isNull(column)) return std::nullopt;
    return sqlite3_column_int64(statement_, column);
}

template <>
std::optional<int> Row::get<std::optional<int>>(int column) const {
    auto value = get<std::optional<std::int64_t>>(column);
    if (!value) return std::nullopt;
    // SQLite integers have 64 bits. A stored 3000000000 is above the int maximum of 2147483647 and
    // throws here; the cast below would otherwise change the value.
    if (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) throw DecodingError();
    return static_cast<int>(*value);
}

template <>
std::optional<bool> Row::get<std::optional<bool>>(int column) const {
    auto value = get<std::optional<std::int64_t>>(column);
    if (!value) return std::nullopt;
    // Any nonzero integer is true, so a stored 2 reads as true.
    return *value != 0;
}

template <>
std::optional<double> Row::get<std::optional<double>>(int column) const {
    if (isNull(column)) return std::nullopt;
    return sqlite3_column_double(statement_, column);
}

template <>
std::optional<std::string> Row::get<std::optional<std::string>>(int column) const {
    if (isNull(column)) return std::nullopt;
    return columnText(statement_, column);
}

template <>
std::optional<Blob> Row::get<std::optional<Blob>>(int column) const {
    if (isNull(column)) return std::nullopt;
    return columnBlob(statement_, column);
}

template <>
std::optional<UUID> Row::get<std::optional<UUID>>(int column) const {
    if (isNull(column)) return std::nullopt;
    return columnUUID(statement_, column);
}

template <>
std::optional<URL> Row::get<std::optional<URL>>(int column) const {
    if (isNull(column)) return std::nullopt;
    // Text that parse answers empty for looks the same as NULL to an optional read; the plain URL
    // read throws for both.
    return URL::parse(columnText(statement_, column));
}

namespace {

template <class T>
T required(std::optional<T> value) {
    // The one place where a missing value becomes an error, whether the column was NULL or its
    // content did not convert.
    if (!value) throw DecodingError();
    return std::move(*value);
}

}  // namespace

template <>
std::int64_t Row::get<std::int64_t>(int column) const {
    return required(get<std::optional<std::int64_t>>(column));
}
template <>
int Row::get<int>(int column) const {
    return required(get<std::optional<int>>(column));
}
template <>
bool Row::get<bool>(int column) const {
    return required(get<std::optional<bool>>(column));
}
template <>
double Row::get<double>(int column) const {
    return required(get<std::optional<double>>(column));
}
template <>
std::string Row::get<std::string>(int column) const {
    return required(get<std::optional<std::string>>(column));
}
template <>
Blob Row::get<Blob>(int column) const {
    return required(get<std::optional<Blob>>(column));
}
template <>
UUID Row::get<UUID>(int column) const {
    return required(get<std::optional<UUID>>(column));
}
template <>
URL Row::get<URL>(int column) const {
    return required(get<std::optional<URL>>(column));
}

// Follows the type of the stored value, not the column's declared type, so one column can give
// different kinds from row to row.
template <>
Value Row::get<Value>(int column) const {
    if (isNull(column)) return Value();
    switch (sqlite3_column_type(statement_, column)) {
        case SQLITE_INTEGER:
            return Value(sqlite3_column_int64(statement_, column));
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(statement_, column));
        case SQLITE_BLOB:
            return Value(columnBlob(statement_, column));
        // NULL was handled above, so only text is left.
        default:
            return Value(columnText(statement_, column));
    }
}

// MARK: Statement

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // Frees the statement held so far before taking the other one. Without the self check,
        // assigning to itself would keep a finalized handle.
        sqlite3_finalize(statement_);
        connection_ = other.connection_;
        statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    // A moved-from statement holds null, which sqlite3_finalize ignores.
    sqlite3_finalize(statement_);
}

std::string Statement::sql() const {
    const char* text = sqlite3_sql(statement_);
    return text ? text : "";
}

// True between a step that gave a row and the end or reset, so also inside a query callback.
bool Statement::isBusy() const {
    return sqlite3_stmt_busy(statement_) != 0;
}

int Statement::parameterCount() const {
    return sqlite3_bind_parameter_count(statement_);
}

void Statement::bind(std::span<const Value> arguments) {
    // SQLite refuses to bind while a statement is mid-run, so the reset comes first. A reset keeps
    // the old values, hence the separate clearing.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    if (arguments.size() != static_cast<std::size_t>(parameterCount())) {
        throw DatabaseError(SQLITE_RANGE,
                            "wrong number of statement arguments: expected " + std::to_string(parameterCount()) +
                                ", got " + std::to_string(arguments.size()),
                            sql());
    }
    // SQLite numbers parameters from 1, not 0.
    int index = 1;
    for (const Value& argument : arguments) {
        int rc = std::visit(
            [&](const auto& value) -> int {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    return sqlite3_bind_null(statement_, index);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    return sqlite3_bind_int64(statement_, index, value);
                } else if constexpr (std::is_same_v<T, double>) {
                    return sqlite3_bind_double(statement_, index, value);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the arguments need not
                    // outlive this call.
                    return sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                               SQLITE_UTF8);
                } else {
                    // A null pointer would bind NULL; an empty blob stays an empty blob.
                    static const std::uint8_t empty = 0;
                    return sqlite3_bind_blob64(statement_, index, value.empty() ? &empty : value.data(), value.size(),
                                               SQLITE_TRANSIENT);
                }
            },
            argument.storage());
        if (rc != SQLITE_OK) throw DatabaseError::last(connection_, rc, sql());
        ++index;
    }
}

// True means a row is ready to read, false that the statement has finished.
bool Statement::step() {
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw DatabaseError::last(connection_, rc, sql());
}

namespace {

// Leaves the statement reset however it ends, so it holds no lock afterwards.
struct ResetOnExit {
    sqlite3_stmt* statement;
    ~ResetOnExit() { sqlite3_reset(statement); }
};

}  // namespace

std::int64_t Statement::execute(std::span<const Value> arguments) {
    bind(arguments);
    ResetOnExit reset{statement_};
    // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE, so a
    // statement that changed nothing (DDL included) must not report it.
    sqlite3_int64 before = sqlite3_total_changes64(connection_);
    // Rows are discarded, but stepping to the end is still needed for the statement to complete.
    while (step()) {
    }
    // After an UPDATE of 3 rows, a CREATE INDEX leaves the total as it was and answers 0, although
    // sqlite3_changes64 would still say 3.
    return sqlite3_total_changes64(connection_) == before ? 0 : sqlite3_changes64(connection_);
}

// The callback must not run this same statement again: binding would reset it under the loop. An
// exception from the callback ends the loop and passes to the caller.
void Statement::query(std::span<const Value> arguments, const RowCallback& each) {
    bind(arguments);
    ResetOnExit reset{statement_};
    // One Row serves the whole loop, since it reads whatever row the statement currently stands
    // on.
    Row current(statement_);
    while (step()) each(current);
}

}  // namespace korvalin
