#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "storage/Value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace korvalin {

// The current row of a statement that is being stepped. Valid only inside the
// row callback (or until the statement steps again).
//
// get<T> reads a column by index or by name (names compare ignoring ASCII
// case). Supported T: std::int64_t, int, bool, double, std::string, Blob, UUID,
// URL, Value, and std::optional of each of std::int64_t, int, bool, double,
// std::string, Blob, UUID, URL. A non-optional read of NULL, of a UUID that is not
// a 16-byte BLOB or of text that is no URL throws DecodingError; the optional
// reads give absent for those instead.
class Row {
public:
    explicit Row(sqlite3_stmt* statement) : statement_(statement) {}

    int columnCount() const;
    std::string columnName(int column) const;
    // Throws DatabaseError when no column has that name.
    int columnIndex(std::string_view name) const;
    bool isNull(int column) const;

    template <class T>
    T get(int column) const;
    template <class T>
    T get(std::string_view column) const {
        return get<T>(columnIndex(column));
    }

private:
    sqlite3_stmt* statement_;
};

template <>
std::int64_t Row::get<std::int64_t>(int) const;
template <>
int Row::get<int>(int) const;
template <>
bool Row::get<bool>(int) const;
template <>
double Row::get<double>(int) const;
template <>
std::string Row::get<std::string>(int) const;
template <>
Blob Row::get<Blob>(int) const;
template <>
UUID Row::get<UUID>(int) const;
template <>
URL Row::get<URL>(int) const;
template <>
Value Row::get<Value>(int) const;
template <>
std::optional<std::int64_t> Row::get<std::optional<std::int64_t>>(int) const;
template <>
std::optional<int> Row::get<std::optional<int>>(int) const;
template <>
std::optional<bool> Row::get<std::optional<bool>>(int) const;
template <>
std::optional<double> Row::get<std::optional<double>>(int) const;
template <>
std::optional<std::string> Row::get<std::optional<std::string>>(int) const;
template <>
std::optional<Blob> Row::get<std::optional<Blob>>(int) const;
template <>
std::optional<UUID> Row::get<std::optional<UUID>>(int) const;
template <>
std::optional<URL> Row::get<std::optional<URL>>(int) const;

using RowCallback = std::function<void(const Row&)>;

// One prepared SQL statement with positional parameters. Made by
// Connection::prepare; use it only inside the database access that made it,
// for instance to insert many rows with one statement.
class Statement {
public:
    Statement(sqlite3* connection, sqlite3_stmt* statement) : connection_(connection), statement_(statement) {}
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    std::string sql() const;
    int parameterCount() const;
    // True between a step that gave a row and the reset that ends the run.
    bool isBusy() const;

    // Resets the statement and binds the arguments, which must be exactly as many
    // as its parameters.
    void bind(std::span<const Value> arguments);
    // Runs to the next row: true when a row is there (read it through row()),
    // false when the statement is done.
    bool step();
    Row row() const { return Row(statement_); }

    // Binds, runs to the end and returns the number of rows it inserted, updated
    // or deleted (not counting those of triggers).
    std::int64_t execute(std::span<const Value> arguments = {});
    // Binds and calls `each` for every row in order.
    void query(std::span<const Value> arguments, const RowCallback& each);

private:
    sqlite3* connection_;
    sqlite3_stmt* statement_;
};

}  // namespace korvalin
